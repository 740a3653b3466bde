// Prints each argument in brackets on one line, so tests can see field boundaries.
#include <cstdio>
int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) std::printf("[%s]", argv[i]);
  std::printf("\n");
  return 0;
}
