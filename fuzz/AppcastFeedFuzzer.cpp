// The update feed comes from the network: any bytes must give a release or none, nothing else.

#include "service/AppcastParser.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)lumvar::AppcastParser::parse(bytes);
    // The build-number rule on its own, where short inputs reach its corners quickly.
    if (size <= 64)
        (void)lumvar::parseDecimalInteger(QString::fromUtf8(bytes));
    return 0;
}
