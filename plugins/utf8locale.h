#pragma once

#include <clocale>

#include <locale.h>

namespace spi {

// Makes the calling thread's character type locale UTF-8 while it lives, so that libarchive
// hands over member names as UTF-8 (and converts the Shift_JIS names of Japanese archives)
// whatever locale the process runs in. The process-wide locale is not touched.
class tutf8locale {
public:
    tutf8locale() {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            locale_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
            if (locale_)
                break;
        }
        if (locale_)
            previous_ = ::uselocale(locale_);
    }
    ~tutf8locale() {
        if (locale_) {
            ::uselocale(previous_);
            ::freelocale(locale_);
        }
    }
    tutf8locale(const tutf8locale&) = delete;
    tutf8locale& operator=(const tutf8locale&) = delete;

private:
    locale_t locale_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

} // namespace spi
