CMakeFiles/veskcore.dir/pending/spine.cpp.o: /work/main/pending/spine.cpp \
 /usr/include/stdc-predef.h /work/main/core/shell.h
