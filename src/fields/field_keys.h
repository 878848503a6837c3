// The numbered keys under which the fields of a link travel.
#ifndef KB_LINK_FIELDS_FIELD_KEYS_H
#define KB_LINK_FIELDS_FIELD_KEYS_H

#include "kb_link.h"

namespace KbLink {

// Keys 7, 16 and 17 are never produced.
inline constexpr FieldKey KeyOsName = 1;
inline constexpr FieldKey KeyOsBitness = 2;
inline constexpr FieldKey KeyOsVersion = 3;
inline constexpr FieldKey KeyUiLanguage = 4;
inline constexpr FieldKey KeyProductText = 5;
inline constexpr FieldKey KeyProductExtraText = 6;
inline constexpr FieldKey KeyProductVersion = 8;
inline constexpr FieldKey KeyProductBuild = 9;
inline constexpr FieldKey KeyProductNumber = 10;
inline constexpr FieldKey KeyErrorBlob = 11;
inline constexpr FieldKey KeyBiosManufacturer = 12;
inline constexpr FieldKey KeyBiosProductName = 13;
inline constexpr FieldKey KeyInstanceId = 14;
inline constexpr FieldKey KeyErrorCodes = 15;
inline constexpr FieldKey KeyOrigin = 18;
inline constexpr FieldKey KeyLogText = 19;

}  // namespace KbLink

#endif  // KB_LINK_FIELDS_FIELD_KEYS_H
