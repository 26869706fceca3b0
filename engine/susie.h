#pragma once

// Host of the image decoder plug-ins ("00IN" *.spi libraries): finds, loads and drives them.
// Being built by the decoder-host work; this file only reserves the unit.
class tsusie;
