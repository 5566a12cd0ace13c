/*
 * Evaluates one assembler expression into a Value: a plain integer, a float held as its 32-bit
 * pattern, an address in a section, an external reference or an unknown. evaluate builds a Parser
 * over the text, and parse runs precedence climbing through binary, which reads each operand by
 * way of unary, prefixed and primary and folds each operator in with apply. Only the first error
 * is kept in failed; after it, parsing winds down without replacing that message. Names go through
 * the caller's lookup, and with allow_unknown an undefined name gives an unknown value that
 * spreads through the operators instead of failing.
 */
#include "tools/kasm/kasm_expression.h"

#include <bit>
#include <cctype>
#include <cstdlib>

namespace kasm {

bool is_name_start(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}

// Digits and '@' may follow but not start a name, so "section@1" is one name, while a leading '@'
// is left for primary to read as an external reference.
bool is_name_char(char c)
{
    return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '@';
}

namespace {

// The deepest chain of '(' and prefix operators that unary accepts; past it the expression fails
// instead of recursing further.
constexpr int NESTING_MOST = 256;

class Parser {
public:
    // Only references to the text and the lookup are kept, so both must outlive the Parser, as
    // they do inside evaluate.
    Parser(const std::string& t, const SymbolLookup& l, bool unknown) : text(t), lookup(l), allow_unknown(unknown) {}

    bool parse(Value& out, std::string& error)
    {
        // Leftover text is an error: "1 2" reads 1, stops at '2' because it is no operator, and
        // reports "unexpected '2'".
        out = binary(0);
        skip();
        if (failed.empty() && pos < text.size()) {
            failed = "unexpected '" + text.substr(pos) + "'";
        }
        error = failed;
        return failed.empty();
    }

private:
    const std::string& text;
    const SymbolLookup& lookup;
    bool allow_unknown;
    size_t pos = 0;
    std::string failed;
    int nesting = 0; // of the prefix operators and parentheses being read

    void skip()
    {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
    }
    // Skips spaces, then consumes op only if the text at pos starts with it.
    bool accept(const char* op)
    {
        skip();
        const size_t n = std::char_traits<char>::length(op);
        if (text.compare(pos, n, op) != 0) {
            return false;
        }
        // "<" must not take the first half of "<<".
        if (n == 1 && (op[0] == '<' || op[0] == '>') && pos + 1 < text.size() && text[pos + 1] == op[0]) {
            return false;
        }
        pos += n;
        return true;
    }
    // Keeps only the first message, so a later error caused by the first one does not replace it;
    // the returned Value is only a placeholder.
    Value fail(const std::string& why)
    {
        if (failed.empty()) {
            failed = why;
        }
        return Value{};
    }

    // Higher binds tighter; callers pass only operators found by next_operator, so the
    // fall-through covers '*', '/' and '%'.
    static int precedence(const std::string& op)
    {
        if (op == "|") return 1;
        if (op == "^") return 2;
        if (op == "&") return 3;
        if (op == "<<" || op == ">>") return 4;
        if (op == "+" || op == "-") return 5;
        return 6;  // * / %
    }

    // Peeks without consuming, and binary advances pos itself. The two-character shifts are tried
    // first, and a lone '<' or '>' is no operator at all, so parsing stops there.
    bool next_operator(std::string& op)
    {
        skip();
        static const char* const ops[] = {"<<", ">>", "|", "^", "&", "+", "-", "*", "/", "%"};
        for (const char* o : ops) {
            const size_t n = std::char_traits<char>::length(o);
            if (text.compare(pos, n, o) == 0) {
                op = o;
                return true;
            }
        }
        return false;
    }

    // The loop takes only operators binding tighter than min_prec, and each right side is parsed
    // at the operator's own precedence, so equal precedence groups to the left. "1-2-3": the right
    // side of the first '-' stops at the second '-', giving (1-2)-3 = -4. "1+2*3": the right side
    // of '+' takes "2*3", giving 7.
    Value binary(int min_prec)
    {
        Value left = unary();
        std::string op;
        while (failed.empty() && next_operator(op) && precedence(op) > min_prec) {
            pos += op.size();
            Value right = binary(precedence(op));
            left = apply(op, left, right);
        }
        return left;
    }

    Value apply(const std::string& op, const Value& a, const Value& b)
    {
        // Once an error is recorded, the left operand passes through unchanged and the loop in
        // binary ends.
        if (!failed.empty()) {
            return a;
        }
        if (a.is_float || b.is_float) {
            return fail("floats take no operators");
        }
        Value r;
        // An unknown operand makes the result unknown before any address check, so the address
        // rules below are enforced only on known values.
        r.known = a.known && b.known;
        if (!r.known) {
            return r;
        }
        if (op == "+") {
            if (a.kind != Value::Abs && b.kind != Value::Abs) {
                return fail("cannot add two addresses");
            }
            // The sum keeps everything else of the address operand and wraps to 32 bits, so
            // 0xFFFFFFFF + 1 gives 0.
            r = a.kind != Value::Abs ? a : b;
            r.value = static_cast<int64_t>(static_cast<uint32_t>(a.value + b.value));
            return r;
        }
        if (op == "-") {
            // Subtracting a number keeps a's kind, so "label - 4" is still an address in label's
            // section.
            if (b.kind == Value::Abs) {
                r = a;
                r.value = a.value - b.value;
                return r;
            }
            // Two addresses in one section give their distance in a fresh Value, for example end -
            // start.
            if (a.kind == Value::Section && b.kind == Value::Section && a.section == b.section) {
                r.value = a.value - b.value;
                return r;
            }
            return fail("cannot subtract these addresses");
        }
        if (a.kind != Value::Abs || b.kind != Value::Abs) {
            return fail("'" + op + "' needs plain numbers");
        }
        const int64_t x = a.value;
        const int64_t y = b.value;
        if ((op == "/" || op == "%") && y == 0) {
            return fail("division by zero");
        }
        // Shift counts are taken mod 64, so "1 << 64" gives 1. The left shift is done unsigned, so
        // high bits simply drop out.
        if (op == "*") r.value = x * y;
        else if (op == "/") r.value = x / y;
        else if (op == "%") r.value = x % y;
        else if (op == "<<") r.value = static_cast<int64_t>(static_cast<uint64_t>(x) << (y & 63));
        else if (op == ">>") r.value = x >> (y & 63);
        else if (op == "&") r.value = x & y;
        else if (op == "|") r.value = x | y;
        else r.value = x ^ y;
        return r;
    }

    // Every '(' and prefix operator reads a level deeper: a bound keeps a
    // hostile line from running the stack out.
    Value unary()
    {
        if (nesting >= NESTING_MOST) {
            return fail("expression nested more than " + std::to_string(NESTING_MOST) + " deep");
        }
        ++nesting;
        Value v = prefixed();
        --nesting;
        return v;
    }

    Value prefixed()
    {
        // Prefix operators recurse through unary, so each one adds a nesting level; "--5" gives 5.
        if (accept("-")) {
            Value v = unary();
            if (v.kind != Value::Abs) {
                return fail("cannot negate an address");
            }
            if (v.is_float) {
                // A float is stored as its bit pattern, so negation reads the pattern back as a
                // float, flips its sign and stores the new pattern.
                v.value = std::bit_cast<uint32_t>(-std::bit_cast<float>(static_cast<uint32_t>(v.value)));
            } else {
                v.value = -v.value;
            }
            return v;
        }
        if (accept("~")) {
            Value v = unary();
            if (v.kind != Value::Abs || v.is_float) {
                return fail("'~' needs a plain number");
            }
            v.value = ~v.value;
            return v;
        }
        // Unary plus returns its operand as it is, even when that operand is an address.
        if (accept("+")) {
            return unary();
        }
        return primary();
    }

    Value primary()
    {
        skip();
        if (pos >= text.size()) {
            return fail("expression expected");
        }
        const char c = text[pos];
        if (c == '(') {
            ++pos;
            // Parentheses restart at precedence 0; a missing ')' fails the expression.
            Value v = binary(0);
            if (!accept(")")) {
                return fail("')' expected");
            }
            return v;
        }
        if (c == '\'') {
            // Exactly one character must sit between the quotes: 'A' gives 65. With no escapes, a
            // backslash form fails.
            if (pos + 2 < text.size() && text[pos + 2] == '\'') {
                Value v;
                v.value = static_cast<unsigned char>(text[pos + 1]);
                pos += 3;
                return v;
            }
            return fail("bad character constant");
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            return number();
        }
        if (c == '@' || is_name_start(c)) {
            const size_t start = pos;
            ++pos;
            while (pos < text.size() && is_name_char(text[pos])) {
                ++pos;
            }
            const std::string name = text.substr(start, pos - start);
            // "@name" is an external reference to name without the '@' and is never looked up; '@'
            // alone fails.
            if (c == '@') {
                if (name.size() < 2) {
                    return fail("name expected after '@'");
                }
                Value v;
                v.kind = Value::External;
                v.symbol = name.substr(1);
                return v;
            }
            Value v;
            if (lookup(name, v)) {
                return v;
            }
            // The value filled in by the failed lookup is discarded before it is marked unknown.
            if (allow_unknown) {
                v = Value{};
                v.known = false;
                return v;
            }
            return fail("undefined symbol \"" + name + "\"");
        }
        return fail(std::string("unexpected '") + c + "'");
    }

    Value number()
    {
        const char* start = text.c_str() + pos;
        size_t end = pos;
        bool is_float = false;
        // A 0x, 0X or 0b prefix scans hex digits; only the decimal branch can choose a float, when
        // digits are followed by '.', 'e' or 'E'.
        if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0 || text.compare(pos, 2, "0b") == 0) {
            end += 2;
            while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
        } else {
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
            if (end < text.size() && (text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
                is_float = true;
            }
        }
        Value v;
        char* stop = nullptr;
        if (is_float) {
            const float f = std::strtof(start, &stop);
            v.is_float = true;
            v.value = std::bit_cast<uint32_t>(f);
            // A trailing 'f' or 'F' is skipped, so 1.5f equals 1.5.
            if (stop != nullptr && (*stop == 'f' || *stop == 'F')) {
                ++stop;
            }
        } else if (text.compare(pos, 2, "0b") == 0) {
            // Binary digits are read after the prefix in base 2. Everything else uses base 0,
            // which reads a 0x prefix and treats a leading 0 as octal: "017" gives 15.
            v.value = static_cast<int64_t>(std::strtoull(start + 2, &stop, 2));
        } else {
            v.value = static_cast<int64_t>(std::strtoull(start, &stop, 0));
        }
        // Parsing resumes where the conversion stopped; a name character right after it, as in
        // "12ab", makes the number bad instead of splitting it.
        pos = static_cast<size_t>(stop - text.c_str());
        if (pos < text.size() && is_name_char(text[pos])) {
            return fail("bad number");
        }
        return v;
    }
};

} // namespace

bool evaluate(const std::string& text, const SymbolLookup& lookup, bool allow_unknown, Value& out, std::string& error)
{
    Parser p(text, lookup, allow_unknown);
    return p.parse(out, error);
}

} // namespace kasm
