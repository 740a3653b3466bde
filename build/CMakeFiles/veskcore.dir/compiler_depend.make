# Empty compiler generated dependencies file for veskcore.
# This may be replaced when dependencies are built.
