return 6; echo no
