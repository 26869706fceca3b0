#pragma once

#include <string>

// Why a program cannot start safely: its named objects' folder, the folder it reads settings
// from, or the registry store is not the user's own (or cannot be used). Empty when it can.
std::string startproblem();
