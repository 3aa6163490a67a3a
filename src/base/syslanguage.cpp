/*
 * Holds a fixed table of languages and answers questions about it by linear search. The lookups by
 * id, name or code go through FindById, FindByName or FindByExt, which yield a row or null; the
 * public methods then turn null into -1, 0, false or empty text. Access by position goes through
 * Row instead, which throws on a bad index. The table is constant and the methods here change no
 * member, so no order of calls is needed. The virtual methods give the answers the table alone
 * allows, and a derived class can replace them.
 */
#include "syslanguage.h"

#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>

namespace {

// Each row gives the display name, three-letter code, locale id, ISO language, ISO country and
// right-to-left flag, in the field order of TLanguage. The id packs a sublanguage above a ten-bit
// primary language: 5127 is 5 * 1024 + 7 and 1031 is 1 * 1024 + 7, so both are German. A new row
// must go to its place in byte order, where accented capitals follow Z: "Anglais (États-Unis)"
// comes after "Anglais (Zimbabwe)". LanguageCount must change with it, and the positions of all
// later rows shift by one.
constexpr std::array<TLanguage, LanguageCount> LanguageTable = {{
    {"Afrikaans (Afrique du Sud)", "AFK", 1078, "af", "ZA", false},
    {"Albanais (Albanie)", "SQI", 1052, "sq", "AL", false},
    {"Allemand (Allemagne)", "DEU", 1031, "de", "DE", false},
    {"Allemand (Autriche)", "DEA", 3079, "de", "AT", false},
    {"Allemand (Liechtenstein)", "DEC", 5127, "de", "LI", false},
    {"Allemand (Luxembourg)", "DEL", 4103, "de", "LU", false},
    {"Allemand (Suisse)", "DES", 2055, "de", "CH", false},
    {"Alsacien (France)", "GSW", 1156, "gsw", "FR", false},
    {"Amharique (Éthiopie)", "AMH", 1118, "am", "ET", false},
    {"Anglais (Afrique du Sud)", "ENS", 7177, "en", "ZA", false},
    {"Anglais (Australie)", "ENA", 3081, "en", "AU", false},
    {"Anglais (Belize)", "ENL", 10249, "en", "BZ", false},
    {"Anglais (Canada)", "ENC", 4105, "en", "CA", false},
    {"Anglais (Caraïbes)", "ENB", 9225, "en", "029", false},
    {"Anglais (Inde)", "ENN", 16393, "en", "IN", false},
    {"Anglais (Irlande)", "ENI", 6153, "en", "IE", false},
    {"Anglais (Jamaïque)", "ENJ", 8201, "en", "JM", false},
    {"Anglais (Malaisie)", "ENM", 17417, "en", "MY", false},
    {"Anglais (Nouvelle-Zélande)", "ENZ", 5129, "en", "NZ", false},
    {"Anglais (Royaume-Uni)", "ENG", 2057, "en", "GB", false},
    {"Anglais (République des Philippines)", "ENP", 13321, "en", "PH", false},
    {"Anglais (Singapour)", "ENE", 18441, "en", "SG", false},
    {"Anglais (Trinidad-et-Tobago)", "ENT", 11273, "en", "TT", false},
    {"Anglais (Zimbabwe)", "ENW", 12297, "en", "ZW", false},
    {"Anglais (États-Unis)", "ENU", 1033, "en", "US", false},
    {"Arabe (Algérie)", "ARG", 5121, "ar", "DZ", false},
    {"Arabe (Arabie saoudite)", "ARA", 1025, "ar", "SA", true},
    {"Arabe (Bahreïn)", "ARH", 15361, "ar", "BH", true},
    {"Arabe (E.A.U.)", "ARU", 14337, "ar", "AE", true},
    {"Arabe (Irak)", "ARI", 2049, "ar", "IQ", true},
    {"Arabe (Jordanie)", "ARJ", 11265, "ar", "JO", true},
    {"Arabe (Koweït)", "ARK", 13313, "ar", "KW", true},
    {"Arabe (Liban)", "ARB", 12289, "ar", "LB", true},
    {"Arabe (Libye)", "ARL", 4097, "ar", "LY", true},
    {"Arabe (Maroc)", "ARM", 6145, "ar", "MA", true},
    {"Arabe (Oman)", "ARO", 8193, "ar", "OM", true},
    {"Arabe (Qatar)", "ARQ", 16385, "ar", "QA", true},
    {"Arabe (Syrie)", "ARS", 10241, "ar", "SY", true},
    {"Arabe (Tunisie)", "ART", 7169, "ar", "TN", true},
    {"Arabe (Yémen)", "ARY", 9217, "ar", "YE", true},
    {"Arabe (Égypte)", "ARE", 3073, "ar", "EG", true},
    {"Arménien (Arménie)", "HYE", 1067, "hy", "AM", false},
    {"Assamais (Inde)", "ASM", 1101, "as", "IN", false},
    {"Azéri (cyrillique, Azerbaïdjan)", "AZC", 2092, "az", "AZ", false},
    {"Azéri (latin, Azerbaïdjan)", "AZE", 1068, "az", "AZ", false},
    {"Bachkir (Russie)", "BAS", 1133, "ba", "RU", false},
    {"Bas-sorabe (Allemagne)", "DSB", 2094, "dsb", "DE", false},
    {"Basque (Basque)", "EUQ", 1069, "eu", "ES", false},
    {"Bengali (Bangladesh)", "BNB", 2117, "bn", "BD", false},
    {"Bengali (Inde)", "BNG", 1093, "bn", "IN", false},
    {"Bosniaque (cyrillique, Bosnie-Herzégovine)", "BSC", 8218, "bs", "BA", false},
    {"Bosniaque (latin, Bosnie-Herzégovine)", "BSB", 5146, "bs", "BA", false},
    {"Breton (France)", "BRE", 1150, "br", "FR", false},
    {"Bulgare (Bulgarie)", "BGR", 1026, "bg", "BG", false},
    {"Bélarussien (Bélarus)", "BEL", 1059, "be", "BY", false},
    {"Catalan (Catalan)", "CAT", 1027, "ca", "ES", false},
    {"Chinois (simplifié, République populaire de Chine)", "CHS", 2052, "zh", "CN", false},
    {"Chinois (simplifié, Singapour)", "ZHI", 4100, "zh", "SG", false},
    {"Chinois (traditionnel, Hong Kong R.A.S.)", "ZHH", 3076, "zh", "HK", false},
    {"Chinois (traditionnel, Macao R.A.S.)", "ZHM", 5124, "zh", "MO", false},
    {"Chinois (traditionnel, Taïwan)", "CHT", 1028, "zh", "TW", false},
    {"Cinghalais (Sri Lanka)", "SIN", 1115, "si", "LK", false},
    {"Corse (France)", "COS", 1155, "co", "FR", false},
    {"Coréen (Corée)", "KOR", 1042, "ko", "KR", false},
    {"Croate (Croatie)", "HRV", 1050, "hr", "HR", false},
    {"Croate (latin, Bosnie-Herzégovine)", "HRB", 4122, "hr", "BA", false},
    {"Danois (Danemark)", "DAN", 1030, "da", "DK", false},
    {"Dari (Afghanistan)", "PRS", 1164, "prs", "AF", false},
    {"Espagnol (Argentine)", "ESS", 11274, "es", "AR", false},
    {"Espagnol (Bolivie)", "ESB", 16394, "es", "BO", false},
    {"Espagnol (Chili)", "ESL", 13322, "es", "CL", false},
    {"Espagnol (Colombie)", "ESO", 9226, "es", "CO", false},
    {"Espagnol (Costa Rica)", "ESC", 5130, "es", "CR", false},
    {"Espagnol (Espagne, traditionnel)", "ESP", 1034, "es", "ES", false},
    {"Espagnol (Guatemala)", "ESG", 4106, "es", "GT", false},
    {"Espagnol (Honduras)", "ESH", 18442, "es", "HN", false},
    {"Espagnol (International)", "ESN", 3082, "es", "ES", false},
    {"Espagnol (Le Salvador)", "ESE", 17418, "es", "SV", false},
    {"Espagnol (Mexique)", "ESM", 2058, "es", "MX", false},
    {"Espagnol (Nicaragua)", "ESI", 19466, "es", "NI", false},
    {"Espagnol (Panama)", "ESA", 6154, "es", "PA", false},
    {"Espagnol (Paraguay)", "ESZ", 15370, "es", "PY", false},
    {"Espagnol (Porto Rico)", "ESU", 20490, "es", "PR", false},
    {"Espagnol (Pérou)", "ESR", 10250, "es", "PE", false},
    {"Espagnol (République bolivarienne du Venezuela)", "ESV", 8202, "es", "VE", false},
    {"Espagnol (République dominicaine)", "ESD", 7178, "es", "DO", false},
    {"Espagnol (Uruguay)", "ESY", 14346, "es", "UY", false},
    {"Espagnol (Équateur)", "ESF", 12298, "es", "EC", false},
    {"Espagnol (États-Unis)", "EST", 21514, "es", "US", false},
    {"Estonien (Estonie)", "ETI", 1061, "et", "EE", false},
    {"Filipino (Philippines)", "FPO", 1124, "fil", "PH", false},
    {"Finnois (Finlande)", "FIN", 1035, "fi", "FI", false},
    {"Français (Belgique)", "FRB", 2060, "fr", "BE", false},
    {"Français (Canada)", "FRC", 3084, "fr", "CA", false},
    {"Français (France)", "FRA", 1036, "fr", "FR", false},
    {"Français (Luxembourg)", "FRL", 5132, "fr", "LU", false},
    {"Français (Monaco)", "FRM", 6156, "fr", "MC", false},
    {"Français (Suisse)", "FRS", 4108, "fr", "CH", false},
    {"Frison (Pays-Bas)", "FYN", 1122, "fy", "NL", false},
    {"Féroïen (Îles Féroé)", "FOS", 1080, "fo", "FO", false},
    {"Galicien (Galicien)", "GLC", 1110, "gl", "ES", false},
    {"Gallois (Royaume-Uni)", "CYM", 1106, "cy", "GB", false},
    {"Gaélique écossais (Royaume-Uni)", "GLA", 1169, "gd", "GB", false},
    {"Goudjrati (Inde)", "GUJ", 1095, "gu", "IN", false},
    {"Grec (Grèce)", "ELL", 1032, "el", "GR", false},
    {"Groenlandais (Groenland)", "KAL", 1135, "kl", "GL", false},
    {"Géorgien (Géorgie)", "KAT", 1079, "ka", "GE", false},
    {"Haoussa (latin, Nigeria)", "HAU", 1128, "ha", "NG", false},
    {"Haut-sorabe (Allemagne)", "HSB", 1070, "hsb", "DE", false},
    {"Hindi (Inde)", "HIN", 1081, "hi", "IN", false},
    {"Hongrois (Hongrie)", "HUN", 1038, "hu", "HU", false},
    {"Hébreu (Israël)", "HEB", 1037, "he", "IL", true},
    {"Iakoute (Russie)", "SAH", 1157, "sah", "RU", false},
    {"Igbo (Nigeria)", "IBO", 1136, "ig", "NG", false},
    {"Indonésien (Indonésie)", "IND", 1057, "id", "ID", false},
    {"Inuktitut (latin, Canada)", "IUK", 2141, "iu", "CA", false},
    {"Inuktitut (syllabique, Canada)", "IUS", 1117, "iu", "CA", false},
    {"Irlandais (Irlande)", "IRE", 2108, "ga", "IE", false},
    {"Islandais (Islande)", "ISL", 1039, "is", "IS", false},
    {"Italien (Italie)", "ITA", 1040, "it", "IT", false},
    {"Italien (Suisse)", "ITS", 2064, "it", "CH", false},
    {"Japonais (Japon)", "JPN", 1041, "ja", "JP", false},
    {"Kannada (Inde)", "KDI", 1099, "kn", "IN", false},
    {"Kazakh (Kazakhstan)", "KKZ", 1087, "kk", "KZ", false},
    {"Khmer (Cambodge)", "KHM", 1107, "km", "KH", false},
    {"Kinyarwanda (Rwanda)", "KIN", 1159, "rw", "RW", false},
    {"Kirghiz (Kirghizistan)", "KYR", 1088, "ky", "KG", false},
    {"Konkani (Inde)", "KNK", 1111, "kok", "IN", false},
    {"Lao (RDP Lao)", "LAO", 1108, "lo", "LA", false},
    {"Letton (Lettonie)", "LVI", 1062, "lv", "LV", false},
    {"Lituanien (Lituanie)", "LTH", 1063, "lt", "LT", false},
    {"Luxembourgeois (Luxembourg)", "LBX", 1134, "lb", "LU", false},
    {"Macédonien (FYROM)", "MKI", 1071, "mk", "MK", false},
    {"Malais (Brunei Darussalam)", "MSB", 2110, "ms", "BN", false},
    {"Malais (Malaisie)", "MSL", 1086, "ms", "MY", false},
    {"Malayalam (Inde)", "MYM", 1100, "ml", "IN", false},
    {"Maldivien (Maldives)", "DIV", 1125, "dv", "MV", false},
    {"Maltais (Malte)", "MLT", 1082, "mt", "MT", false},
    {"Maori (Nouvelle-Zélande)", "MRI", 1153, "mi", "NZ", false},
    {"Mapudungun (Chili)", "MPD", 1146, "arn", "CL", false},
    {"Marathe (Inde)", "MAR", 1102, "mr", "IN", false},
    {"Mohawk (Mohawk)", "MWK", 1148, "moh", "CA", false},
    {"Mongol (cyrillique, Mongolie)", "MNN", 1104, "mn", "MN", false},
    {"Mongol (mongol traditionnel, RPC)", "MNG", 2128, "mn", "CN", false},
    {"Norvégien, bokmål (Norvège)", "NOR", 1044, "nb", "NO", false},
    {"Norvégien, nynorsk (Norvège)", "NON", 2068, "nn", "NO", false},
    {"Néerlandais (Belgique)", "NLB", 2067, "nl", "BE", false},
    {"Néerlandais (Pays-Bas)", "NLD", 1043, "nl", "NL", false},
    {"Népalais (Népal)", "NEP", 1121, "ne", "NP", false},
    {"Occitan (France)", "OCI", 1154, "oc", "FR", false},
    {"Oriya (Inde)", "ORI", 1096, "or", "IN", false},
    {"Ourdou (République islamique du Pakistan)", "URD", 1056, "ur", "PK", false},
    {"Ouzbek (cyrillique, Ouzbékistan)", "UZB", 2115, "uz", "UZ", false},
    {"Ouzbek (latin, Ouzbékistan)", "UZB", 1091, "uz", "UZ", false},
    {"Ouïgour (RPC)", "UIG", 1152, "ug", "CN", false},
    {"Pachtou (Afghanistan)", "PAS", 1123, "ps", "AF", false},
    {"Pendjabi (Inde)", "PAN", 1094, "pa", "IN", false},
    {"Persan", "FAR", 1065, "fa", "IR", false},
    {"Polonais (Pologne)", "PLK", 1045, "pl", "PL", false},
    {"Portugais (Brésil)", "PTB", 1046, "pt", "BR", false},
    {"Portugais (Portugal)", "PTG", 2070, "pt", "PT", false},
    {"Quechua (Bolivie)", "QUB", 1131, "quz", "BO", false},
    {"Quechua (Pérou)", "QUP", 3179, "quz", "PE", false},
    {"Quechua (Équateur)", "QUE", 2155, "quz", "EC", false},
    {"Quiché (Guatemala)", "QUT", 1158, "qut", "GT", false},
    {"Romanche (Suisse)", "RMC", 1047, "rm", "CH", false},
    {"Roumain (Roumanie)", "ROM", 1048, "ro", "RO", false},
    {"Russe (Russie)", "RUS", 1049, "ru", "RU", false},
    {"Same de Lule (Norvège)", "SMJ", 4155, "smj", "NO", false},
    {"Same de Lule (Suède)", "SMK", 5179, "smj", "SE", false},
    {"Same de Skolt (Finlande)", "SMS", 8251, "sms", "FI", false},
    {"Same du nord (Finlande)", "SMG", 3131, "se", "FI", false},
    {"Same du nord (Norvège)", "SME", 1083, "se", "NO", false},
    {"Same du nord (Suède)", "SMF", 2107, "se", "SE", false},
    {"Same du sud (Norvège)", "SMA", 6203, "sma", "NO", false},
    {"Same du sud (Suède)", "SMB", 7227, "sma", "SE", false},
    {"Same d’Inari (Finlande)", "SMN", 9275, "smn", "FI", false},
    {"Sanskrit (Inde)", "SAN", 1103, "sa", "IN", false},
    {"Serbe (cyrillique, Bosnie-Herzégovine)", "SRN", 7194, "sr", "BA", false},
    {"Serbe (cyrillique, Monténégro)", "SRQ", 12314, "sr", "ME", false},
    {"Serbe (cyrillique, Serbie et Monténégro (anciennement))", "SRB", 3098, "sr", "CS", false},
    {"Serbe (cyrillique, Serbie)", "SRO", 10266, "sr", "RS", false},
    {"Serbe (latin, Bosnie-Herzégovine)", "SRS", 6170, "sr", "BA", false},
    {"Serbe (latin, Monténégro)", "SRP", 11290, "sr", "ME", false},
    {"Serbe (latin, Serbie et Monténégro (anciennement))", "SRL", 2074, "sr", "CS", false},
    {"Serbe (latin, Serbie)", "SRM", 9242, "sr", "RS", false},
    {"Sesotho sa Leboa (Afrique du Sud)", "NSO", 1132, "nso", "ZA", false},
    {"Setswana (Afrique du Sud)", "TSN", 1074, "tn", "ZA", false},
    {"Slovaque (Slovaquie)", "SKY", 1051, "sk", "SK", false},
    {"Slovène (Slovénie)", "SLV", 1060, "sl", "SI", false},
    {"Suédois (Finlande)", "SVF", 2077, "sv", "FI", false},
    {"Suédois (Suède)", "SVE", 1053, "sv", "SE", false},
    {"Swahili (Kenya)", "SWK", 1089, "sw", "KE", false},
    {"Syriaque (Syrie)", "SYR", 1114, "syr", "SY", false},
    {"Tadjik (cyrillique, Tadjikistan)", "TAJ", 1064, "tg", "TJ", false},
    {"Tamazight (latin, Algérie)", "TZM", 2143, "tzm", "DZ", false},
    {"Tamoul (Inde)", "TAM", 1097, "ta", "IN", false},
    {"Tatar (Russie)", "TTT", 1092, "tt", "RU", false},
    {"Tchèque (République tchèque)", "CSY", 1029, "cs", "CZ", false},
    {"Thaï (Thaïlande)", "THA", 1054, "th", "TH", false},
    {"Tibétain (RPC)", "BOB", 1105, "bo", "CN", false},
    {"Turc (Turquie)", "TRK", 1055, "tr", "TR", false},
    {"Turkmène (Turkménistan)", "TUK", 1090, "tk", "TM", false},
    {"Télougou (Inde)", "TEL", 1098, "te", "IN", false},
    {"Ukrainien (Ukraine)", "UKR", 1058, "uk", "UA", false},
    {"Vietnamien (Vietnam)", "VIT", 1066, "vi", "VN", false},
    {"Wolof (Sénégal)", "WOL", 1160, "wo", "SN", false},
    {"Xhosa (Afrique du Sud)", "XHO", 1076, "xh", "ZA", false},
    {"Yi (RPC)", "III", 1144, "ii", "CN", false},
    {"Yorouba (Nigeria)", "YOR", 1130, "yo", "NG", false},
    {"Zoulou (Afrique du Sud)", "ZUL", 1077, "zu", "ZA", false},
}};

// Alphabetical French names: UTF-8 byte order is code-point order, which
// for these names (all in the Basic Multilingual Plane) is UTF-16 order.
static_assert(std::is_sorted(LanguageTable.begin(), LanguageTable.end(),
                             [](const TLanguage& A, const TLanguage& B) { return A.Name < B.Name; }));

// Compares the full id, sublanguage included, so 1036 finds French for France while the bare
// primary language 12 finds nothing. The null for an unknown id must be handled by the caller. A
// row that is found lies inside LanguageTable, which IndexOf relies on.
const TLanguage* FindById(int LCID)
{
    // The loop variable must stay a reference: with a copy, the returned address would point to a
    // local that is gone after the return.
    for (const TLanguage& L : LanguageTable)
        if (L.lcid == LCID)
            return &L;
    return nullptr;
}

// Compares bytes exactly, so case, accents and the part in parentheses all count: "Français
// (France)" finds the row with id 1036, "Français" alone finds none. The search doesn't use the
// sort order of the table.
const TLanguage* FindByName(std::string_view Name)
{
    for (const TLanguage& L : LanguageTable)
        if (L.Name == Name)
            return &L;
    return nullptr;
}

// The codes are stored in upper case and compared as they are, so "FRA" is found and "fra" is not.
// A code can stand on more than one row: "UZB" belongs to ids 2115 and 1091, and the earlier row,
// 2115, is the one returned.
const TLanguage* FindByExt(std::string_view Ext)
{
    for (const TLanguage& L : LanguageTable)
        if (L.ext == Ext)
            return &L;
    return nullptr;
}

// Lets the text lookups share one null check: the caller passes the search result and a pointer to
// the member it wants. The text is copied into a string of its own, and a null row gives an empty
// one.
std::string TextOf(const TLanguage* L, std::string_view TLanguage::*Field)
{
    return L ? std::string(L->*Field) : std::string();
}

// The bounds check for access by position, shared by getName, getExt and getLocaleID. The
// reference stays valid for the whole run, as the table has static storage.
const TLanguage& Row(int Index)
{
    // Both ends are tested while Index is still signed. After the cast below, -1 would be a huge
    // unsigned number, and the array's operator[] does no check that can be relied on. Valid
    // positions run from 0 to 210.
    if (Index < 0 || Index >= LanguageCount)
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return LanguageTable[static_cast<std::size_t>(Index)];
}

} // namespace

// Gives the table itself, not a copy, so references and string views taken from it stay valid
// until the program ends.
const std::array<TLanguage, LanguageCount>& Languages()
{
    return LanguageTable;
}

TabsSystemLanguage::~TabsSystemLanguage() = default;

// Leaves Settings exactly as it was passed in, for a known id as well as an unknown one. A caller
// that may be working with this base version has to fill in usable values beforehand.
void TabsSystemLanguage::GetLocaleFormatSettings(int /*LCID*/, TFormatSettings& /*Settings*/) const
{
}

// Answers false even for ids that are in the table, since no row says anything about spell
// checking.
bool TabsSystemLanguage::IsAvailableSpellChecker(int /*LCID*/) const
{
    return false;
}

// Reads the flag of the row rather than deriving it from the language: 1037 (Hebrew) gives true
// and 1036 (French) gives false.
bool TabsSystemLanguage::LanguageId2RTL(int LCID) const
{
    const TLanguage* L = FindById(LCID);
    // The null test must come first; it also makes an unknown id count as left-to-right.
    return L && L->rtl;
}

// Decides by the ISO language name and not by the rtl flag: 1025 has "ar" and gets the digits,
// while 1037 is right-to-left but has "he" and gets false.
bool TabsSystemLanguage::NeedDigitSubstitution(int LCID, TLanguageDigits& Digits) const
{
    // An unknown id yields empty text here, which differs from "ar", so it needs no test of its
    // own. The return comes before the first write, which keeps the caller's array intact when the
    // answer is false.
    if (LanguageId2ISO639LangName(LCID) != "ar")
        return false;
    // The Arabic-Indic digits are consecutive in Unicode, so the position is the digit's value:
    // Digits[0] becomes U+0660 and Digits[9] becomes U+0669.
    for (std::size_t I = 0; I < Digits.size(); ++I)
        Digits[I] = static_cast<char32_t>(0x0660 + I);
    return true;
}

// The result is a position that getName, getExt and getLocaleID accept, provided it isn't -1, on
// which they throw. Positions depend on the sort order and shift when a row is inserted, so the
// locale id is the better thing to store.
int TabsSystemLanguage::IndexOf(int LCID)
{
    const TLanguage* L = FindById(LCID);
    // Subtracting the start of the table from the row's address gives the row number: 1078 is on
    // the first row and gives 0, 1031 is on the third and gives 2.
    return L ? static_cast<int>(L - LanguageTable.data()) : -1;
}

// Needs the complete display name: "Allemand (Suisse)" gives "DES", while "Allemand" gives empty
// text.
std::string TabsSystemLanguage::LanguageName2Ext(std::string_view Name)
{
    return TextOf(FindByName(Name), &TLanguage::ext);
}

// Reverses LanguageId2Name for names taken from the table.
int TabsSystemLanguage::LanguageName2Id(std::string_view Name)
{
    const TLanguage* L = FindByName(Name);
    // 0 can stand for "not found" because no row has that id; the smallest in the table is 1025.
    return L ? L->lcid : 0;
}

// For a code on two rows the name of the earlier one comes back: "UZB" gives "Ouzbek (cyrillique,
// Ouzbékistan)", as "cyrillique" sorts before "latin".
std::string TabsSystemLanguage::LanguageExt2Name(std::string_view Ext)
{
    return TextOf(FindByExt(Ext), &TLanguage::Name);
}

// Expects the upper-case form. A code cut out of a line made by FillLanguages is in lower case
// there and has to be converted first, otherwise the result is 0.
int TabsSystemLanguage::LanguageExt2Id(std::string_view Ext)
{
    const TLanguage* L = FindByExt(Ext);
    return L ? L->lcid : 0;
}

// The name is the stored French text, whatever the language of the user or the system: 1031 gives
// "Allemand (Allemagne)".
std::string TabsSystemLanguage::LanguageId2Name(int LCID)
{
    return TextOf(FindById(LCID), &TLanguage::Name);
}

// Going from id to code and back need not return to the same id: 1091 gives "UZB", for which
// LanguageExt2Id answers 2115. Keep the id where the exact row matters.
std::string TabsSystemLanguage::LanguageId2Ext(int LCID)
{
    return TextOf(FindById(LCID), &TLanguage::ext);
}

// The name has two letters or three, as "fr" for 1036 and "gsw" for 1156, so callers can't assume
// a fixed length. It leaves out region and script: 2052 and 1028 both give "zh".
// NeedDigitSubstitution builds on this result.
std::string TabsSystemLanguage::LanguageId2ISO639LangName(int LCID)
{
    return TextOf(FindById(LCID), &TLanguage::iso639);
}

// Not always two letters: 9225 gives "029". Language and country together don't identify a row
// either, since 3098 and 2074 are both "sr" with "CS" and differ only in script.
std::string TabsSystemLanguage::LanguageId2ISO639CtryName(int LCID)
{
    return TextOf(FindById(LCID), &TLanguage::iso3166);
}

// Takes a table position, not a locale id; passing 1036 by mistake throws, because it is beyond
// the last row.
std::string TabsSystemLanguage::getName(int Index) const
{
    return std::string(Row(Index).Name);
}

std::string TabsSystemLanguage::getExt(int Index) const
{
    return std::string(Row(Index).ext);
}

// Turns a position into the id that the lookup methods take, for instance after a choice from a
// list filled by FillLanguages.
int TabsSystemLanguage::getLocaleID(int Index) const
{
    return Row(Index).lcid;
}

// List isn't cleared first, so a second call adds all the rows again. A line's number equals its
// table position only if List was empty and keeps the order of adding.
void TabsSystemLanguage::FillLanguages(TStrings& List) const
{
    // The row for 1036 becomes "Français (France) (fra,1036)". The name has parentheses of its
    // own, so code that takes a line apart must look for the last pair.
    for (const TLanguage& L : LanguageTable)
        List.Add(Format("%s (%s,%d)", {L.Name, LowerCase(L.ext), L.lcid}));
}
