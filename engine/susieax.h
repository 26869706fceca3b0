#pragma once

// Host of the archive plug-ins ("00AM" *.spi libraries): lists and extracts archive members.
// Being built by the decoder-host work; this file only reserves the unit.
class tsusieax;
