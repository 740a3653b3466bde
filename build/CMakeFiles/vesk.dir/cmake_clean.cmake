file(REMOVE_RECURSE
  "CMakeFiles/vesk.dir/core/main.cpp.o"
  "CMakeFiles/vesk.dir/core/main.cpp.o.d"
  "vesk"
  "vesk.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vesk.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
