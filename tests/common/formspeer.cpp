// The other process of the form tests: reads a window-handle publication as another program
// of the system would, and prints what it found.
#include "platform/windowpublication.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::cout << "handle " << platform::readhandletext(std::string(argv[1]) + "HWnd") << std::endl;
    return 0;
}
