CMakeFiles/vesk.dir/core/main.cpp.o: /work/main/core/main.cpp \
 /usr/include/stdc-predef.h /work/main/core/shell.h
