#pragma once

#include <memory>

class tpalette;

// The picture base that adds palette and clipboard-format operations.
class tgraphicex {
public:
    virtual ~tgraphicex() = default;
    virtual std::shared_ptr<const tpalette> palette() = 0;
    virtual void setpalette(std::shared_ptr<const tpalette> palette) = 0;
    virtual int clipboardformat() const = 0;
};
