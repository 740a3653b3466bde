// Terminal attributes for the read builtin, the window-size query and tests
// for available input.
#pragma once

#include <termios.h>

int ttgetattr(int fd, struct termios *t);
int ttsetattr(int fd, const struct termios *t);  // TCSADRAIN
// Saves the attributes of descriptors 0 and 1 once.
void ttsave();
// Puts the saved attributes back and forgets them.
void ttrestore();
// The saved attributes of descriptor 0 or 1, or null.
struct termios *ttattr(int fd);

// Change a caller's copy only.
void tt_setonechar(struct termios *t);
void tt_setnoecho(struct termios *t);
void tt_seteightbit(struct termios *t);
void tt_setnocanon(struct termios *t);
void tt_setcbreak(struct termios *t);
// Change the copy and apply it to fd; the result of ttsetattr.
int ttfd_onechar(int fd, struct termios *t);
int ttfd_noecho(int fd, struct termios *t);
int ttfd_eightbit(int fd, struct termios *t);
int ttfd_nocanon(int fd, struct termios *t);
int ttfd_cbreak(int fd, struct termios *t);
// Apply to descriptor 0 from the saved copy; -1 when nothing is saved.
int ttonechar();
int ttnoecho();
int tteightbit();
int ttnocanon();
int ttcbreak();

// Reads the terminal's size; sets LINES and COLUMNS and tells the line
// editor.  rows and cols (may be null) receive it.  A failed query changes
// nothing.
void get_new_window_size(int from_sig, int *rows, int *cols);
// 1 when fd can be read without blocking, 0 if not, -1 for a bad fd.
int input_avail(int fd);
// Blocks until at least n bytes can be read from fd: 0, or -1.
int nchars_avail(int fd, int n);
