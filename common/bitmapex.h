#pragma once

#include "common/graphicex.h"
#include "common/internaldib.h"

#include <QRect>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QImage;
class QPainter;
class tcanvasex;

enum class tprogressstage { starting, running, ending };

// The picture that passes between subsystems: one shared `tinternaldib` record, copied only
// before a write (copy-on-write). Copying a tbitmapex shares the record; events are not copied.
// Operations that replace or change the record end by clearing its changed flag and calling
// OnChange. Failed checks throw tbitmaperror and keep the old record.
class tbitmapex : public tgraphicex {
public:
    static constexpr int dibclipboardformat = 8; // the standard DIB clipboard format
    static constexpr const char* fileextension = "dib";
    static constexpr const char* filedescription = "Device Independent Bitmap";

    tbitmapex();
    tbitmapex(const tbitmapex& other);
    tbitmapex& operator=(const tbitmapex& other);
    ~tbitmapex() override;

    // Sharing: both hold the same record; option and colour are copied.
    void assign(const tbitmapex& source);
    // From a plain library bitmap: 1-bit and 8-bit images keep their indices and colour table,
    // everything else becomes 24 bits with colours used 0.
    void assign(const QImage& image);
    // No source: a new default record.
    void assignnull();
    // To a plain library bitmap: Indexed8 with the colour table for palette pictures, RGB32 else.
    QImage toimage() const;

    // Stretches the whole picture into `rect` (nearest neighbour) with the canvas's copy mode.
    void draw(tcanvasex& canvas, const QRect& rect) const;
    void draw(QPainter& painter, const QRect& rect) const;

    bool empty() const { return false; }
    int width() const { return record_->width(); }
    int height() const { return record_->height(); }
    void setwidth(int width);
    void setheight(int height);

    void loadfromstream(std::istream& in);
    void savetostream(std::ostream& out) const;
    void loadfromfile(const std::filesystem::path& file);
    // Crash-safe: the file is replaced only when the whole picture is written.
    void savetofile(const std::filesystem::path& file) const;

    // `format` must be 8 and `data` a packed DIB, else the invalid-graphic error.
    void loadfromclipboardformat(int format, std::span<const std::uint8_t> data,
                                 std::shared_ptr<const tpalette> palette = nullptr);
    std::vector<std::uint8_t> savetoclipboardformat(int& format) const;

    std::shared_ptr<const tpalette> palette() override;
    void setpalette(std::shared_ptr<const tpalette> palette) override;
    int clipboardformat() const override { return dibclipboardformat; }

    std::uint32_t pixel(int x, int y) const { return record_->pixel(x, y); }
    void setpixel(int x, int y, std::uint32_t value);
    int colourcount() const { return record_->coloursused(); }
    void setcolourcount(int n);
    std::uint32_t paletteentry(int index) const { return record_->paletteentry(index); }
    void setpaletteentry(int index, std::int32_t colour);
    int bitcount() const { return record_->bitcount(); }
    // 1, 4, 8 or 24: a new zero-filled record of the same size, colours used 2^bits (0 for 24).
    void setbitcount(int bits);
    int pixelformatkind() const { return record_->pixelformatkind(); }
    // Converts the picture, reporting progress through OnProgress for the conversions that
    // count steps.
    void setpixelformat(int kind);
    void makeunique();
    void clearchangedflag() { record_->clearchanged(); }
    std::uint8_t* pixelbase() const { return record_->pixels(); }

    const tinternaldib& record() const { return *record_; }
    // The record made private to this bitmap, for code that writes pixels itself; call
    // `changed()` afterwards.
    tinternaldib& writablerecord();
    // Replaces the record by a finished one (the old one is released).
    void takerecord(std::unique_ptr<tinternaldib> record);
    long referencecount() const { return record_.use_count(); }
    // Clears the changed flag and calls OnChange.
    void changed();

    std::uint8_t conversionoption = 0;
    std::int32_t conversioncolour = 0xFFFFFF;

    std::function<void(tbitmapex&)> OnChange;
    std::function<void(tbitmapex&, tprogressstage stage, int percent, bool redrawnow,
                       const QRect& rect, const std::string& message)>
        OnProgress;

private:
    friend class tcanvasex;
    void progress(tprogressstage stage, int percent, bool redrawnow);

    std::shared_ptr<tinternaldib> record_;
    int stepcounter_ = 0;
    int steptotal_ = 0;
    std::string progressmessage_;
};
