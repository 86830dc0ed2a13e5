# cmake -DINPUT=page.html -DOUTPUT=page.cpp -P embed.cmake: the page as a C array, so that the
# binary serves it without a file beside it.
file(READ ${INPUT} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made from page.html by embed.cmake.\n#include \"page.h\"\n\n"
     "const char serve_page[] = {\n${bytes}0};\n"
     "const size_t serve_page_size = sizeof serve_page - 1;\n")
