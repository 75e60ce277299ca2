// A drop carries whatever the dragging application put on the pasteboard: the XML reader and
// its time notation must give a clip or none, and a clip's duration must always format.

#include "workflow/DroppedClip.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace lumvar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto clip = DroppedClip::fromFCPXML(bytes))
        (void)clip->durationText();
    // The time notation on its own, as an attribute would carry it.
    if (size <= 64) {
        const DroppedClip timed{QString(), parseFCPXMLDuration(QString::fromUtf8(bytes)), std::nullopt};
        (void)timed.durationText();
    }
    return 0;
}
