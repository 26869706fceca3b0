#pragma once

#include <stdexcept>
#include <string>

// The one error type of the bitmap library. `invalidgraphic` and `outofresources` carry the
// system's own text "encounted error." (clipboard in a foreign format, a drawing surface that
// cannot be made); `failedcheck` names the check that failed (bad header, index out of range).
class tbitmaperror : public std::runtime_error {
public:
    enum class kind { failedcheck, invalidgraphic, outofresources };

    tbitmaperror(kind k, const std::string& text) : std::runtime_error(text), kind_(k) {}
    explicit tbitmaperror(const std::string& text) : tbitmaperror(kind::failedcheck, text) {}

    kind errorkind() const { return kind_; }

    static tbitmaperror invalidgraphic() { return {kind::invalidgraphic, "encounted error."}; }
    static tbitmaperror outofresources() { return {kind::outofresources, "encounted error."}; }

private:
    kind kind_;
};
