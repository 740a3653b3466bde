# Empty dependencies file for argv.
# This may be replaced when dependencies are built.
