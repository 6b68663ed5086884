// How far a scenario run has got, in a form that can be saved and replayed: the choices
// made so far and the number of waits passed since the last choice. Text form:
// choices, "_", count ("10_3": chose 1, then 0, then passed three waits).
//
// A choice index of 10 or more is written in parentheses ("(12)"), so every choice of
// the text reads back as one element; single-digit choices keep their one-character form.
#pragma once

#include <cstdint>
#include <string>

namespace player {

class _Location {
public:
    virtual ~_Location() = default;
    virtual std::string toString() const = 0;
    virtual void fromString(const std::string& text) = 0;
    virtual uint32_t count() const = 0;
    virtual void addChoice(uint32_t choice) = 0;
    virtual void next() = 0;
    virtual bool equals(const _Location& other) const = 0;
    virtual std::string choices() const = 0;
};

class Location : public _Location {
public:
    Location() = default;
    explicit Location(const std::string& text) { fromString(text); }

    std::string toString() const override;
    // Fails with an error naming the text when it has no "_" or its count is not an
    // unsigned decimal.
    void fromString(const std::string& text) override;
    uint32_t count() const override { return count_; }
    void addChoice(uint32_t choice) override;
    void next() override { ++count_; }
    bool equals(const _Location& other) const override { return toString() == other.toString(); }
    std::string choices() const override { return choices_; }
    // The length of `choices` without copying it.
    size_t choicesLength() const { return choices_.size(); }

private:
    uint32_t count_ = 0;
    std::string choices_;
};

// The choice the loaded location made at the point the current one has reached; fails with
// "nextChoice" when the loaded location does not continue the current one.
uint32_t nextChoice(const _Location& current, const _Location& loaded);

}  // namespace player
