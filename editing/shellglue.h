// The shell's set-up of the line editor.
#pragma once

// Prepares the editor for the shell the first time an interactive line is
// read: the terminal name, standard input and standard error as its streams,
// the application name "Vesk".
void initialize_zelkor();
// Makes the next interactive read set the editor up again.
void veskline_reinitialize();
