#include "AppcastFeed.h"

#include "LumvarBuildSettings.h"

#include <string>

namespace standin {

namespace {

std::string item(long build, const std::string &shortVersion)
{
    return "    <item>\n"
           "      <title>Lumvar " + shortVersion + "</title>\n"
           "      <enclosure url=\"http://127.0.0.1/releases/Lumvar-" + shortVersion + ".zip\" sparkle:version=\"" +
           std::to_string(build) + "\" sparkle:shortVersionString=\"" + shortVersion +
           "\" length=\"0\" type=\"application/octet-stream\"/>\n"
           "    </item>\n";
}

} // namespace

bool AppcastFeed::isKnownMode(const std::string &mode)
{
    return mode == "newer" || mode == "same" || mode == "malformed" || mode == "missing" || mode == "stall";
}

std::string AppcastFeed::body(const std::string &mode)
{
    const long current = std::stol(lumvar::build::buildNumber);
    std::string items;
    if (mode == "newer")
        items = item(current, lumvar::build::version) + item(current + 1, "9.9.0");
    else
        items = item(current, lumvar::build::version);
    std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<rss version=\"2.0\" xmlns:sparkle=\"urn:lumvar:xml-namespaces:sparkle\">\n"
                       "  <channel>\n"
                       "    <title>Lumvar</title>\n" +
                       items;
    if (mode == "malformed")
        return feed + "    <item><enclosure sparkle:version=\"99\"></item>\n"; // unclosed element, no end tags
    return feed + "  </channel>\n</rss>\n";
}

} // namespace standin
