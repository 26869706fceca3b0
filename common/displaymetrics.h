#pragma once

// The primary screen's size, its work area (the part not covered by panels and task bars;
// right and bottom exclusive) and its colour depth in bits per pixel. All zero without a
// QGuiApplication or a screen.
struct tdisplaymetrics {
    int screenwidth = 0;
    int screenheight = 0;
    int workleft = 0;
    int worktop = 0;
    int workright = 0;
    int workbottom = 0;
    int colourdepth = 0;
};

tdisplaymetrics displaymetrics();
