file(REMOVE_RECURSE
  "CMakeFiles/veskcore.dir/pending/spine.cpp.o"
  "CMakeFiles/veskcore.dir/pending/spine.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/veskcore.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
