#pragma once

class tbitmapex;

// Stretches the whole source onto the whole target the way GDI's BLACKONWHITE (`keepdark`) and
// WHITEONBLACK stretch modes do: where the picture shrinks, each target pixel is the bitwise AND
// (OR) of the colours of every source pixel it covers, so that thin dark (light) lines survive
// instead of dropping out; where it grows, each target pixel copies the source pixel it falls on.
// The colours are combined as RGB for every depth; a palette target takes the entry nearest to
// the result (with the same palette as the source, an entry of the source whenever the combined
// colour is one).
void outlinestretch(const tbitmapex& source, tbitmapex& target, bool keepdark);
