// Program entry.
#include "app/Program.h"

// Runs the program with no beforeShow hook; its result is the exit code.
int main(int argc, char* argv[]) {
    return qd::app::RunProgram(argc, argv);
}
