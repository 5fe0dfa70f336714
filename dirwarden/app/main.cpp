// The program entry: runs the application object with the command line.
#include "dirwarden/app/dirwarden.h"

int wmain(int argc, wchar_t** argv) {
  DirWarden application;
  return application.run(argc, argv, false);
}
