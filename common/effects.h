#pragma once

// The picture effects and the small picture operations beside them.
#include "common/blend.h"
#include "common/blureffect.h"
#include "common/colorfiltereffect.h"
#include "common/displaymetrics.h"
#include "common/fontstyle.h"
#include "common/interlaceeffect.h"
#include "common/monochromeeffect.h"
#include "common/negativeeffect.h"
#include "common/padto128.h"
#include "common/rgbnoiseeffect.h"
#include "common/rotateeffect.h"
#include "common/textmetrics.h"
