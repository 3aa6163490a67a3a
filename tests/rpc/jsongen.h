#pragma once

// Seeded JSON texts of random shape for the differential tests of the
// parser and writer: nested objects and arrays (wide objects and arrays of
// records of one shape among them, or chains nested as deep as asked), texts with every escape and every
// length of UTF-8 sequence, integers inside and beyond 32 bits, numbers
// with a point or an exponent over the whole range of doubles, true, false,
// null, and blanks between the tokens. Every text is valid JSON; member
// names are unique in their object whatever their letter case, end with
// "#<n>" and never with "[]", and no escape leaves half a surrogate pair.
//
// At the edges (DocumentAtTheEdges) the texts also hold integers about 2^53
// and 2^63 and past 64 bits, numbers past the largest double, a name
// repeated in its object (with a value of any kind), blanks or other text
// after the document, or they are cut short; such a text may not be JSON.

#include "ustring.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

class TJsonGenerator
{
public:
    explicit TJsonGenerator(unsigned Seed, bool Edges = false) : R(Seed), FEdges(Edges) {}

    std::string Document()
    {
        std::string Out;
        Blanks(Out);
        if (Below(2))
            Object(Out, 0);
        else
            Array(Out, 0);
        Blanks(Out);
        return Out;
    }

    // A document of the generator at the edges, then, at random, blanks or
    // text after it, or the text cut short (after its first character and
    // on a character's bounds).
    std::string DocumentAtTheEdges()
    {
        std::string Out = Document();
        switch (Below(8)) {
        case 0:
        case 1: {
            static const char* const After[] = {"x", "garbage", "{}", "[1]", "]", "}", ",", "1", "\"s\"", "null", ":"};
            Blanks(Out);
            Out += After[Below(static_cast<unsigned>(std::size(After)))];
            break;
        }
        case 2: {
            const std::size_t First = Out.find_first_not_of(" \t\r\n");
            std::size_t Cut = First + 1 + Below(static_cast<unsigned>(Out.size() - First));
            while (Cut < Out.size() && (static_cast<unsigned char>(Out[Cut]) & 0xC0) == 0x80)
                ++Cut;
            Out.resize(Cut);
            break;
        }
        case 3: Out += Below(2) ? "  \n" : "\r\n"; break;
        default: break;
        }
        return Out;
    }

    // Containers nested Levels deep, objects and arrays at random, each
    // holding a few values before the next one; the innermost a value.
    std::string Nested(int Levels)
    {
        std::string Out, Closers;
        for (int L = 0; L < Levels; ++L) {
            const bool IsObject = Below(2) == 0;
            Blanks(Out);
            Out += IsObject ? '{' : '[';
            Closers += IsObject ? '}' : ']';
            const unsigned Before = Below(3);
            for (unsigned I = 0; I < Before; ++I) {
                if (IsObject)
                    Name(Out, I);
                Value(Out, 5); // no container that deep
                Out += ',';
            }
            if (IsObject)
                Name(Out, Before);
        }
        Value(Out, 5);
        for (auto C = Closers.rbegin(); C != Closers.rend(); ++C) {
            Blanks(Out);
            Out += *C;
        }
        return Out;
    }

    // A number as JSON writes it, with a point or an exponent, that a
    // double holds (underflowing to zero included).
    std::string Number()
    {
        if (FEdges && Below(40) == 0) {
            // Past the largest double, or about it.
            static const char* const Beyond[] = {
                "1E400",   "-1e309",    "1.7976931348623159e308", "1.7976931348623157e308", "2.4e-324",
                "-5e-324", "123.5e9999"};
            return Beyond[Below(static_cast<unsigned>(std::size(Beyond)))];
        }
        for (;;) {
            std::string T;
            switch (Below(6)) {
            case 0: { // any finite double, its shortest text
                double V = std::bit_cast<double>((std::uint64_t(R()) << 32) | R());
                if (!std::isfinite(V))
                    continue;
                char B[40];
                T.assign(B, std::to_chars(B, B + sizeof B, V).ptr);
                if (T.find_first_of(".eE") == std::string::npos)
                    T += ".0"; // the shortest text of a large one may be all digits, an integer's
                break;
            }
            case 1: { // seventeen digits
                double V = std::bit_cast<double>((std::uint64_t(R()) << 32) | R());
                if (!std::isfinite(V))
                    continue;
                char B[40];
                std::snprintf(B, sizeof B, "%.17g", V);
                T = B;
                break;
            }
            case 2: { // a decimal of a few digits and a small exponent
                T = Digits(1 + Below(6));
                if (Below(2))
                    T += "." + Digits(1 + Below(6));
                if (Below(2))
                    T += std::string(Below(2) ? "e" : "E") +
                         (Below(2)   ? "-"
                          : Below(2) ? "+"
                                     : "") +
                         std::to_string(Below(25));
                break;
            }
            case 3: { // up to twenty digits, an exponent anywhere
                T = Digits(1 + Below(20)) + "." + Digits(1 + Below(20)) + (Below(2) ? "E" : "e") +
                    std::to_string(static_cast<int>(Below(660)) - 340);
                break;
            }
            case 4: { // a double of a few significant digits, exactly as the writer's form chooses
                const int Exponent = static_cast<int>(Below(40)) - 20;
                T = Digits(1 + Below(15)) + "e" + std::to_string(Exponent);
                break;
            }
            default: // a round value
                T = Digits(1 + Below(3)) + ".0";
                if (Below(2))
                    T = "0." + std::string(Below(8), '0') + Digits(1 + Below(4));
                break;
            }
            if (T[0] != '-' && Below(3) == 0)
                T.insert(0, "-");
            if (!std::isfinite(std::strtod(T.c_str(), nullptr)))
                continue;
            return T;
        }
    }

private:
    std::mt19937 R;
    bool FEdges;

    unsigned Below(unsigned N) { return static_cast<unsigned>(R() % N); }

    // Digits without a leading zero, unless there is only one.
    std::string Digits(unsigned N)
    {
        std::string T;
        for (unsigned I = 0; I < N; ++I)
            T += static_cast<char>('0' + (I == 0 && N > 1 ? 1 + Below(9) : Below(10)));
        return T;
    }

    void Blanks(std::string& Out)
    {
        static constexpr char Blank[] = " \t\r\n";
        while (Below(4) == 0)
            Out += Blank[Below(4)];
    }

    void Hex4(std::string& Out, unsigned V)
    {
        static constexpr char Lower[] = "0123456789abcdef", Upper[] = "0123456789ABCDEF";
        const char* H = Below(2) ? Lower : Upper;
        Out += "\\u";
        for (int Shift = 12; Shift >= 0; Shift -= 4)
            Out += H[(V >> Shift) & 15];
    }

    // The body of a string literal, without its quotes.
    void Text(std::string& Out)
    {
        const unsigned Length = Below(8) == 0 ? 20 + Below(180) : Below(13);
        for (unsigned I = 0; I < Length; ++I) {
            const unsigned K = Below(40);
            if (K < 22) {
                char C;
                do
                    C = static_cast<char>(0x20 + Below(0x5F));
                while (C == '"' || C == '\\' || C == '#');
                Out += C;
            } else if (K < 25) {
                static const char* const Escapes[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"};
                Out += Escapes[Below(8)];
            } else if (K < 27) {
                Hex4(Out, Below(0x20)); // a control character, NUL included
            } else if (K < 29) {
                unsigned V;
                do
                    V = Below(0x10000);
                while (V >= 0xD800 && V <= 0xDFFF);
                Hex4(Out, V);
            } else if (K < 30) {
                const unsigned V = 0x10000 + Below(0x100000);
                Hex4(Out, 0xD800 + ((V - 0x10000) >> 10));
                Hex4(Out, 0xDC00 + ((V - 0x10000) & 0x3FF));
            } else if (K < 31) {
                Out += '\x7F';
            } else {
                char32_t V;
                switch (Below(3)) {
                case 0: V = 0x80 + Below(0x780); break;
                case 1:
                    do
                        V = 0x800 + Below(0xF800);
                    while (V >= 0xD800 && V <= 0xDFFF);
                    break;
                default: V = 0x10000 + Below(0x100000); break;
                }
                AppendCodePoint(Out, V);
            }
        }
    }

    void String(std::string& Out)
    {
        Out += '"';
        Text(Out);
        Out += '"';
    }

    void Integer(std::string& Out)
    {
        if (FEdges && Below(12) == 0) {
            // About 2^53 and 2^63, and past 64 bits.
            static const char* const Edges[] = {"9007199254740991",     "9007199254740992",     "9007199254740993",
                                                "-9007199254740993",    "9223372036854775807",  "-9223372036854775808",
                                                "9223372036854775808",  "-9223372036854775809", "18446744073709551615",
                                                "18446744073709551616", "4294967296",           "-2147483649"};
            const unsigned K = Below(static_cast<unsigned>(std::size(Edges)) + 1);
            Out += K < std::size(Edges) ? Edges[K] : (Below(2) ? "-" : "") + Digits(20 + Below(20));
            return;
        }
        switch (Below(5)) {
        case 0: Out += std::to_string(static_cast<std::int32_t>(R())); break;
        case 1: Out += std::to_string(static_cast<int>(Below(2000)) - 1000); break;
        case 2: Out += Below(2) ? "2147483647" : "-2147483648"; break;
        case 3: Out += (Below(2) ? "-" : "") + Digits(10 + Below(7)); break; // beyond 32 bits
        default: Out += Below(2) ? "0" : "-0"; break;
        }
    }

    void Value(std::string& Out, int Depth)
    {
        Blanks(Out);
        const unsigned K = Below(Depth < 5 ? 14 : 10);
        if (K < 3)
            String(Out);
        else if (K < 5)
            Integer(Out);
        else if (K < 8)
            Out += Number();
        else if (K < 10)
            Out += Below(3) == 0 ? "null" : Below(2) ? "true" : "false";
        else if (K < 12)
            Object(Out, Depth + 1);
        else
            Array(Out, Depth + 1);
        Blanks(Out);
    }

    // Returns the quoted name written.
    std::string Name(std::string& Out, unsigned Index)
    {
        Blanks(Out);
        const std::size_t Start = Out.size();
        Out += '"';
        Text(Out);
        Out += '#' + std::to_string(Index) + '"';
        std::string Quoted = Out.substr(Start);
        Blanks(Out);
        Out += ':';
        return Quoted;
    }

    void Object(std::string& Out, int Depth)
    {
        unsigned Members = Below(7);
        if (Depth < 3 && Below(12) == 0)
            Members = 17 + Below(Below(3) == 0 ? 300 : 50); // past the index, the shape guess, the index dropped
        Out += '{';
        std::vector<std::string> Names;
        for (unsigned I = 0; I < Members; ++I) {
            if (I)
                Out += ',';
            if (FEdges && I && Below(4) == 0) {
                // A name again, its value of any kind.
                Blanks(Out);
                Out += Names[Below(static_cast<unsigned>(Names.size()))];
                Out += ':';
            } else if (FEdges) {
                Names.push_back(Name(Out, I));
            } else {
                Name(Out, I);
            }
            Value(Out, Depth);
        }
        Blanks(Out);
        Out += '}';
    }

    void Array(std::string& Out, int Depth)
    {
        Out += '[';
        if (Depth < 3 && Below(6) == 0) {
            // Records of one shape, as replies hold them.
            const unsigned Records = 2 + Below(40), Members = 1 + Below(8);
            for (unsigned I = 0; I < Records; ++I) {
                Out += I ? ",{" : "{";
                for (unsigned M = 0; M < Members; ++M) {
                    if (M)
                        Out += ',';
                    Out += "\"m#" + std::to_string(M) + "\":";
                    Value(Out, Depth + 2);
                }
                Out += '}';
            }
        } else {
            const unsigned Items = Below(7);
            for (unsigned I = 0; I < Items; ++I) {
                if (I)
                    Out += ',';
                Value(Out, Depth);
            }
        }
        Blanks(Out);
        Out += ']';
    }
};
