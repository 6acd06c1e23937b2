// Process entry: keeps the command line in the command-line area and runs the
// restart loop.
#include "Zentravik.h"
#include "Run/Run_CommandLine.h"

int main(int argc, char** argv)
{
    CommandLine_SetFromArgs(argc, argv);
    return WinMain();
}
