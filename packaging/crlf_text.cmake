# cmake -DIN=file -DOUT=file -P crlf_text.cmake: a copy with CRLF line ends.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
