/*
 * Entry point; runkelvane does all the work and chooses the exit code.
 */
#include "installer/kelvanestart.h"

int main(int argc, char** argv) {
    return runkelvane(argc, argv);
}
