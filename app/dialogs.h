#pragma once

class Tmainform;

// Connects the program's dialogs to the main window's commands.
void installdialogs(Tmainform& mainform);
