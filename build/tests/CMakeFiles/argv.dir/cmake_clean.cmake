file(REMOVE_RECURSE
  "CMakeFiles/argv.dir/helpers/argv.cpp.o"
  "CMakeFiles/argv.dir/helpers/argv.cpp.o.d"
  "bin/argv"
  "bin/argv.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/argv.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
