#include "shell/Application.h"

int main(int argc, char **argv) { return Vantrel(argc, argv); }
