/*
 * Converts text from a named character set to UTF-8 through ICU, going by way of UTF-16 in
 * fixed-size pieces. The name must open a converter whose type is on the accepted list before any
 * byte is read. Text is assigned only once the whole input has been converted.
 */
#include "oscharset.h"

#include "ustring.h"

#include <unicode/localpointer.h>
#include <unicode/ucnv.h>

bool DecodeCharset(std::string_view Bytes, std::string_view Name, std::string& Text)
{
    if (Name.empty() || Name.size() > 64)
        return false;
    UErrorCode Status = U_ZERO_ERROR;
    icu::LocalUConverterPointer Converter(ucnv_open(std::string(Name).c_str(), &Status));
    if (U_FAILURE(Status) || !Converter.isValid())
        return false;
    switch (ucnv_getType(Converter.getAlias())) {
    case UCNV_SBCS: case UCNV_DBCS: case UCNV_MBCS: case UCNV_LATIN_1: case UCNV_EBCDIC_STATEFUL:
    case UCNV_ISO_2022: case UCNV_LMBCS_1: case UCNV_LMBCS_2: case UCNV_LMBCS_3: case UCNV_LMBCS_4:
    case UCNV_LMBCS_5: case UCNV_LMBCS_6: case UCNV_LMBCS_8: case UCNV_LMBCS_11: case UCNV_LMBCS_16:
    case UCNV_LMBCS_17: case UCNV_LMBCS_18: case UCNV_LMBCS_19: case UCNV_HZ: case UCNV_ISCII:
        break;
    default:
        return false;
    }
    // In pieces, so that the room needed stays a small multiple of the input.
    std::string Result;
    Result.reserve(Bytes.size());
    std::u16string Piece(16384, u'\0');
    const char* Source = Bytes.data();
    const char* const SourceEnd = Bytes.data() + Bytes.size();
    std::size_t Carried = 0;  // a high surrogate whose pair is in the next piece
    for (;;) {
        char16_t* Target = Piece.data() + Carried;
        Status = U_ZERO_ERROR;
        // Source advances past what was consumed, so after an overflow the next turn resumes
        // there. Flush is true on each call because the whole remaining input is passed.
        ucnv_toUnicode(Converter.getAlias(), &Target, Piece.data() + Piece.size(), &Source, SourceEnd, nullptr,
                       /*flush=*/true, &Status);
        std::size_t Count = static_cast<std::size_t>(Target - Piece.data());
        const bool More = Status == U_BUFFER_OVERFLOW_ERROR;
        // If unit 16384 of a full piece is 0xD83D, Count drops to 16383 and that unit moves to
        // Piece[0]; the next call writes its low half at Piece[1], so Utf16ToUtf8 gets the pair
        // whole.
        Carried = More && Count > 0 && Piece[Count - 1] >= 0xD800 && Piece[Count - 1] <= 0xDBFF ? 1 : 0;
        Count -= Carried;
        Result += Utf16ToUtf8(std::u16string_view(Piece.data(), Count));
        if (!More)
            break;
        if (Carried)
            Piece[0] = Piece[Count];
    }
    if (U_FAILURE(Status))
        return false;
    Text = std::move(Result);
    return true;
}
