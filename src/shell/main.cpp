// The program: the X threads set-up, then the application.
#include "shell/GameAppDelegate.h"

int main(int argc, char **argv) { return GameAppDelegate::run(argc, argv); }
