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
        if (locale_t utf8 = shared())
            previous_ = ::uselocale(utf8);
    }
    ~tutf8locale() {
        if (previous_)
            ::uselocale(previous_);
    }
    tutf8locale(const tutf8locale&) = delete;
    tutf8locale& operator=(const tutf8locale&) = delete;

private:
    // Made once and kept until the library is unloaded: making a locale reads its files every
    // time.
    struct tshared {
        locale_t locale = static_cast<locale_t>(0);
        tshared() {
            for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
                if ((locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))))
                    break;
        }
        ~tshared() {
            if (locale)
                ::freelocale(locale);
        }
    };
    static locale_t shared() {
        static const tshared utf8;
        return utf8.locale;
    }

    locale_t previous_ = static_cast<locale_t>(0);
};

} // namespace spi
