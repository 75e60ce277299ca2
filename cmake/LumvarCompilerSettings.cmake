# Warnings and strict Qt settings, set once for every target.
add_compile_options(-Wall -Wextra -pedantic)
if(LUMVAR_WERROR)
  add_compile_options(-Werror)
endif()

add_compile_definitions(
  QT_NO_KEYWORDS
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  __STDC_CONSTANT_MACROS
)

# Exact floating point: credit costs are ceilings of products and must match to the credit.
add_compile_options(-fno-fast-math)

if(LUMVAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
