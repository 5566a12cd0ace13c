/*
 * Typed configuration variables in a global list: each holds its value in 32 bits (int, 0 or 1, or
 * float bits) beside the text it reads back as, plus a saved value that can be restored. The list
 * keeps in-use variables sorted by name, ignoring case, and released ones on a second list, with a
 * lock count per variable; link creates or shares a variable, and release drops one use. A new
 * variable takes its default and then any matching command-line "set" option.
 */
#include "core/config_variable.h"

#include "core/command_line.h"
#include "core/compare_nocase.h"
#include "core/kassert.h"
#include "core/numerics.h"
#include "core/print.h"
#include "core/scan.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

// Null until a list is installed; the list's destructor clears it again, and users test it before
// use.
ConfigVariableList* cvar_list = nullptr;

namespace {

void copy_cut(char (&dst)[CVAR_STRLEN], const char* text)
{
    // snprintf cuts the text to CVAR_STRLEN - 1 characters and always ends it with a zero.
    std::snprintf(dst, CVAR_STRLEN, "%s", text);
}

const char* type_name(int type)
{
    switch (type) {
    case CVTYPE_STRING: return "String";
    case CVTYPE_BOOL: return "Bool";
    case CVTYPE_INT: return "Int";
    case CVTYPE_FLOAT: return "Float";
    default: return "?";
    }
}

} // namespace

ConfigVariable::~ConfigVariable()
{
    // Only a report: the list clears on_list_ before it deletes a variable, so this fires only for
    // a variable deleted while still linked.
    if (on_list_) {
        print_format(P_ERROR, "ConfigVariable '%s' still linked !", name_);
    }
}

void ConfigVariable::mark_assigned()
{
    // CVF_CHANGED stays set until check_changed takes it; a value that is accepted also clears
    // CVF_INVALID.
    flags_ = (flags_ | CVF_CHANGED) & ~CVF_INVALID;
}

void ConfigVariable::set_bool_value(int b)
{
    value_ = b != 0 ? 1u : 0u;
    copy_cut(string_, b != 0 ? "True" : "False");
    mark_assigned();
}

void ConfigVariable::set_int_value(int32_t i)
{
    value_ = static_cast<uint32_t>(i);
    std::snprintf(string_, CVAR_STRLEN, "%d", i);
    mark_assigned();
}

void ConfigVariable::set_float_value(float f)
{
    value_ = std::bit_cast<uint32_t>(f);
    // The text is regenerated with 8 significant digits, so 0.1f reads back as "0.1".
    std::snprintf(string_, CVAR_STRLEN, "%.8g", static_cast<double>(f));
    mark_assigned();
}

int ConfigVariable::set_string(const char* text)
{
    // Null text resets the variable to empty, false or zero; refused text sets CVF_INVALID and
    // returns 0, leaving the value and text as they were.
    switch (type_) {
    case CVTYPE_STRING:
        value_ = 0;
        copy_cut(string_, text != nullptr ? text : "");
        break;
    case CVTYPE_BOOL: {
        if (text == nullptr) {
            value_ = 0;
            copy_cut(string_, "false");
            break;
        }
        int32_t v = 0;
        // A bool takes "true" or "false" in any case, or the integers 0 and 1; "2" is refused.
        if (compare_nocase(text, "true") == 0) {
            v = 1;
        } else if (compare_nocase(text, "false") == 0) {
            v = 0;
        } else if (!scan_int(text, v) || (v != 0 && v != 1)) {
            flags_ |= CVF_INVALID;
            return 0;
        }
        value_ = static_cast<uint32_t>(v);
        copy_cut(string_, v != 0 ? "True" : "False");
        break;
    }
    case CVTYPE_INT: {
        if (text == nullptr) {
            value_ = 0;
            copy_cut(string_, "0");
            break;
        }
        // The whole text or nothing: the string kept is what reads back, so
        // it must be the value in force ("1e12" is not 1).
        int32_t v = 0;
        if (!scan_whole_int(text, v)) {
            flags_ |= CVF_INVALID;
            return 0;
        }
        value_ = static_cast<uint32_t>(v);
        // Text that fits is kept as typed, so it reads back as given.
        if (std::strlen(text) < CVAR_STRLEN) {
            copy_cut(string_, text);
        } else {
            std::snprintf(string_, CVAR_STRLEN, "%d", v); // cut, it would read as another number
        }
        break;
    }
    case CVTYPE_FLOAT: {
        if (text == nullptr) {
            value_ = 0;
            copy_cut(string_, "0.0");
            break;
        }
        float v = 0.0f;
        if (!scan_float(text, v)) {
            flags_ |= CVF_INVALID;
            return 0;
        }
        value_ = std::bit_cast<uint32_t>(v);
        copy_cut(string_, text);
        break;
    }
    // An unknown type returns 0 without touching the flags.
    default:
        return 0;
    }
    mark_assigned();
    return 1;
}

int ConfigVariable::set_bool(int b)
{
    // The typed setters refuse any other type with a warning and return 0; on success they go
    // through the *_value helpers, so the variable is marked as changed.
    if (type_ != CVTYPE_BOOL) {
        print_format(P_WARNING, "ConfigVariable: %s in not a boolean variable !", name_);
        return 0;
    }
    set_bool_value(b);
    return 1;
}

int ConfigVariable::set_int(int32_t i)
{
    if (type_ != CVTYPE_INT) {
        print_format(P_WARNING, "ConfigVariable: %s in not an integer variable !", name_);
        return 0;
    }
    set_int_value(i);
    return 1;
}

int ConfigVariable::set_float(float f)
{
    if (type_ != CVTYPE_FLOAT) {
        print_format(P_WARNING, "ConfigVariable: %s in not a float variable !", name_);
        return 0;
    }
    set_float_value(f);
    return 1;
}

// The saved setters store the value only: no text, no change mark, and a silent 0 for any other
// type; strings have no saved value.
int ConfigVariable::set_saved_bool(int b)
{
    if (type_ != CVTYPE_BOOL) {
        return 0;
    }
    saved_ = b != 0 ? 1u : 0u;
    return 1;
}

int ConfigVariable::set_saved_int(int32_t i)
{
    if (type_ != CVTYPE_INT) {
        return 0;
    }
    saved_ = static_cast<uint32_t>(i);
    return 1;
}

int ConfigVariable::set_saved_float(float f)
{
    if (type_ != CVTYPE_FLOAT) {
        return 0;
    }
    saved_ = std::bit_cast<uint32_t>(f);
    return 1;
}

int ConfigVariable::restore_saved()
{
    switch (type_) {
    // Restoring goes through the same helpers as assignment, so it rewrites the text and marks the
    // variable as changed.
    case CVTYPE_BOOL: set_bool_value(saved_ != 0); return 1;
    case CVTYPE_INT: set_int_value(static_cast<int32_t>(saved_)); return 1;
    case CVTYPE_FLOAT: set_float_value(std::bit_cast<float>(saved_)); return 1;
    default: return 0;
    }
}

bool ConfigVariable::is_true() const
{
    switch (type_) {
    case CVTYPE_STRING: return string_[0] != '\0';
    // The sign bit is masked off, so -0.0 counts as false like 0.0.
    case CVTYPE_FLOAT: return (value_ & 0x7FFFFFFFu) != 0;
    default: return value_ != 0;
    }
}

// Reading clears the flag, so a second call returns false until the next assignment.
bool ConfigVariable::check_changed()
{
    const bool changed = (flags_ & CVF_CHANGED) != 0;
    flags_ &= ~CVF_CHANGED;
    return changed;
}

int32_t ConfigVariable::int_value() const
{
    switch (type_) {
    // A string yields its length, so "abc" gives 3; a float is truncated by float_to_int_trunc.
    case CVTYPE_STRING: return static_cast<int32_t>(std::strlen(string_));
    case CVTYPE_FLOAT: return float_to_int_trunc(as_float());
    default: return as_int();
    }
}

void ConfigVariable::print() const
{
    // The value in force, also after a text that was refused: the refusal was
    // told when it came, and "Invalid value" here would hide what holds.
    const char* text = string_;
    if (type_ == CVTYPE_STRING) {
        text = format_temp("'%s'", string_);
    } else if (string_[0] == '\0') { // a default that was never valid leaves value 0 and no text
        text = type_ == CVTYPE_BOOL ? "False" : "0";
    }
    // A string may hold anything a command line or a player put there.
    print_shown(P_MESSAGE, "%s %s = %s", name_, type_name(type_), text);
}

ConfigVariableList::~ConfigVariableList()
{
    // Variables on both lists are deleted; on_list_ is cleared first so their destructor prints no
    // error.
    for (ConfigVariable** head : {&active_, &inactive_}) {
        while (*head != nullptr) {
            ConfigVariable* const v = *head;
            *head = v->next_;
            v->next_ = nullptr;
            v->on_list_ = false;
            delete v;
        }
    }
    if (cvar_list == this) {
        cvar_list = nullptr;
    }
}

void ConfigVariableList::insert_active(ConfigVariable* variable)
{
    ConfigVariable** link = &active_;
    // The list stays in ascending name order, ignoring case; a name equal to an existing one goes
    // after it.
    while (*link != nullptr && compare_nocase((*link)->name_, variable->name_) <= 0) {
        link = &(*link)->next_;
    }
    variable->next_ = *link;
    *link = variable;
    variable->on_list_ = true;
}

ConfigVariable* ConfigVariableList::link(int type, uint32_t flags, const char* name, const char* default_text, int force)
{
    K_ASSERT(type >= CVTYPE_MIN && type <= CVTYPE_MAX);
    K_ASSERT(!(flags & CVFMASK_INTERNAL));
    K_ASSERT(name);
    // Names and defaults can come from users (console, scripts): refuse, never stop.
    if (std::strlen(name) >= CVAR_STRLEN) {
        print_format(P_WARNING, "ConfigVariable: name '%.40s...' is longer than %d characters", name, CVAR_STRLEN - 1);
        return nullptr;
    }
    if (default_text != nullptr && std::strlen(default_text) >= CVAR_STRLEN) {
        print_format(P_WARNING, "ConfigVariable '%s': default value cut to %d characters", name, CVAR_STRLEN - 1);
    }

    bool inactive = false;
    ConfigVariable* previous = nullptr;
    // In-use variables are searched first; previous follows the released list so a match there can
    // be unlinked.
    ConfigVariable* v = find(name);
    if (v == nullptr) {
        for (ConfigVariable* p = inactive_; p != nullptr; previous = p, p = p->next_) {
            if (compare_nocase(p->name_, name) == 0) {
                v = p;
                inactive = true;
                break;
            }
        }
    }

    if (v == nullptr) {
        // A new variable starts with one lock, and its default also becomes its saved value.
        v = new (std::nothrow) ConfigVariable;
        if (v == nullptr) {
            return nullptr;
        }
        v->type_ = type;
        v->lock_ = 1;
        copy_cut(v->name_, name);
        v->flags_ = flags;
        v->set_string(default_text);
        v->saved_ = v->value_;
        if (force == 0 && command_line != nullptr) {
            // Unless force is set, the "set" options are scanned, matching the name while ignoring
            // case; the first option with two parameters and this name is applied, and end_search
            // resets the scan either way.
            while (command_line->find_option("set")) {
                if (command_line->parameter_count() >= 2 && compare_nocase(command_line->parameter(0), name) == 0) {
                    // A malformed value keeps the default; the user learns why.
                    if (v->set_string(command_line->parameter(1)) == 0) {
                        print_format(P_WARNING, "Can't set '%s' to '%s' !", v->name_, command_line->parameter(1));
                    }
                    break;
                }
            }
            command_line->end_search();
        }
        insert_active(v);
        return v;
    }

    // With force, the variable takes the new type and default, with a warning unless it was an int
    // turned float, or an int holding 0 or 1 turned bool; its flags are left as they were.
    if (force != 0) {
        if (v->type_ != type) {
            const bool quiet = v->type_ == CVTYPE_INT &&
                               (type == CVTYPE_FLOAT || (type == CVTYPE_BOOL && (v->value_ == 0 || v->value_ == 1)));
            if (!quiet) {
                print_format(P_WARNING, "Changing type of '%s' !", name);
            }
        }
        v->type_ = type;
        v->set_string(default_text);
    } else {
        if (v->type_ != type) {
            // Without force, an int can widen to a float (5 becomes 5.0) or, when it holds 0 or 1,
            // become a bool; any other mismatch returns null without taking a lock.
            if (v->type_ == CVTYPE_INT && type == CVTYPE_FLOAT) {
                v->type_ = CVTYPE_FLOAT;
                v->set_float_value(static_cast<float>(v->as_int()));
            } else if (v->type_ == CVTYPE_INT && type == CVTYPE_BOOL && (v->value_ == 0 || v->value_ == 1)) {
                v->type_ = CVTYPE_BOOL;
                v->set_bool_value(static_cast<int>(v->value_));
            } else {
                print_format(P_WARNING, "ConfigVariable '%s' type mismatch !", name);
                return nullptr;
            }
        }
        // On a flag mismatch the given flags replace the stored ones, keeping the CVFMASK_INTERNAL
        // bits.
        if ((v->flags_ & 0xFFF0u) != flags) {
            print_format(P_WARNING, "ConfigVariable '%s' flags mismatch", name);
            v->flags_ = flags | (v->flags_ & CVFMASK_INTERNAL);
        }
    }

    // A variable in use is shared, so each link needs its own release.
    if (!inactive) {
        ++v->lock_;
        return v;
    }
    // A released variable comes back with its last value, not its default, unless force reset it.
    K_ASSERT(!v->lock_);
    v->lock_ = 1;
    if (previous != nullptr) {
        previous->next_ = v->next_;
    } else {
        inactive_ = v->next_;
    }
    v->next_ = nullptr;
    insert_active(v);
    return v;
}

void ConfigVariableList::release(ConfigVariable* variable)
{
    K_ASSERT(variable);
    ConfigVariable* previous = nullptr;
    ConfigVariable* c2 = active_;
    // Only variables in use can be released; any other pointer gets an error line and no change.
    while (c2 != nullptr && c2 != variable) {
        previous = c2;
        c2 = c2->next_;
    }
    if (c2 == nullptr) {
        print_string(P_ERROR, "Tried to release inactive variable");
        return;
    }
    K_ASSERT(c2->lock_ > 0);
    if (--c2->lock_ > 0) {
        return;
    }
    if (previous != nullptr) {
        previous->next_ = c2->next_;
    } else {
        active_ = c2->next_;
    }
    // At zero locks the variable moves to the front of the released list, keeping its value for a
    // later link.
    c2->next_ = inactive_;
    inactive_ = c2;
}

ConfigVariable* ConfigVariableList::find(const char* name) const
{
    K_ASSERT(name);
    for (ConfigVariable* v = active_; v != nullptr; v = v->next_) {
        if (compare_nocase(v->name_, name) == 0) {
            return v;
        }
    }
    return nullptr;
}

// Cycles through completions: it starts after current when current is in use and not last, and
// wraps to the front; with active names "Alpha", "Ammo" and "Beta", prefix "a" and current "Ammo"
// give "Alpha". When nothing else matches it returns current itself; with no match and no usable
// current it returns null.
ConfigVariable* ConfigVariableList::complete(const char* prefix, const char* current) const
{
    while (*prefix == ' ') {
        ++prefix;
    }
    const size_t len = std::strlen(prefix);
    ConfigVariable* found = nullptr;
    if (current != nullptr) {
        while (*current == ' ') {
            ++current;
        }
        for (ConfigVariable* v = active_; v != nullptr; v = v->next_) {
            if (compare_nocase(v->name_, current) == 0) {
                found = v;
                break;
            }
        }
    }
    const bool wrap = found != nullptr && found->next_ != nullptr;
    ConfigVariable* const start = wrap ? found->next_ : active_;
    for (ConfigVariable* v = start; v != nullptr; v = v->next_) {
        if (compare_nocase_n(v->name_, prefix, len) == 0) {
            return v;
        }
    }
    if (wrap) {
        for (ConfigVariable* v = active_; v != found; v = v->next_) {
            if (compare_nocase_n(v->name_, prefix, len) == 0) {
                return v;
            }
        }
        return found;
    }
    return nullptr;
}

void ConfigVariableList::restore_saved(uint32_t mask, uint32_t value)
{
    // Both lists are covered, but string variables are skipped, and only variables whose flags
    // under mask equal value are restored.
    for (ConfigVariable* head : {active_, inactive_}) {
        for (ConfigVariable* v = head; v != nullptr; v = v->next_) {
            if (v->type_ != CVTYPE_STRING && (v->flags_ & mask) == value) {
                v->restore_saved();
            }
        }
    }
}

void release_variable(ConfigVariable*& variable)
{
    // Null is ignored, and the caller's pointer is cleared so it can't be released twice.
    if (variable != nullptr) {
        K_ASSERT(cvar_list);
        cvar_list->release(variable);
        variable = nullptr;
    }
}
