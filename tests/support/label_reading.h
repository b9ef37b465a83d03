// A PDF of labels read back by tools of their own, as a printer and a scanner would see it:
// poppler's pdfinfo, pdftotext and pdftoppm (poppler-utils), and zbarimg (zbar-tools), which
// decodes each label's QR code from the rendered page.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace labels_read {

// Why the tools cannot read labels here (the first one missing and its package), or empty.
inline std::string missing_tools()
{
    const char* const tools[][2] = {{"pdftoppm", "poppler-utils"},
                                    {"pdftotext", "poppler-utils"},
                                    {"pdfinfo", "poppler-utils"},
                                    {"pdffonts", "poppler-utils"},
                                    {"zbarimg", "zbar-tools"}};
    for (const auto& tool : tools) {
        std::string look = std::string("command -v ") + tool[0] + " > /dev/null 2>&1";
        if (std::system(look.c_str()) != 0)
            return std::string(tool[0]) + " is not installed (apt-get install " + tool[1] + ")";
    }
    return "";
}

// What a shell command wrote on standard output, and its exit status.
struct command_output {
    std::string output;
    int status = -1;
};

inline command_output run_shell(const std::string& command)
{
    command_output result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string shell_quoted(const std::string& path)
{
    return "'" + path + "'";
}

// A page's count and size as pdfinfo gives them, in points.
struct pdf_facts {
    int pages = 0;
    double width = 0;
    double height = 0;
};

inline pdf_facts facts_of(const std::string& pdf)
{
    pdf_facts facts;
    std::istringstream lines(run_shell("pdfinfo " + shell_quoted(pdf) + " 2>/dev/null").output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Pages:", 0) == 0)
            facts.pages = std::stoi(line.substr(6));
        if (line.rfind("Page size:", 0) == 0)
            std::sscanf(line.c_str() + 10, " %lf x %lf", &facts.width, &facts.height);
    }
    return facts;
}

// A rectangle on a page, in millimetres from its top left corner.
struct area {
    double left;
    double top;
    double width;
    double height;
};

constexpr double points_per_millimetre = 72 / 25.4;

// What zbarimg decodes from each area of page (1 is the first) of the PDF, rendered at dpi, its
// bytes as they are (-Sbinary: no guess at their encoding); empty where it finds no code.
// scratch is a folder for the rendered images.
inline std::vector<std::string> codes_on_page(const std::string& pdf, int page, const std::vector<area>& areas,
                                              const std::string& scratch, int dpi = 200)
{
    std::vector<std::string> codes;
    double pixels_per_millimetre = dpi / 25.4;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const area& a = areas[i];
        std::string image = scratch + "/cell-" + std::to_string(i);
        std::string render = "pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile -f " + std::to_string(page) +
                             " -l " + std::to_string(page) + " -x " +
                             std::to_string(static_cast<int>(a.left * pixels_per_millimetre)) + " -y " +
                             std::to_string(static_cast<int>(a.top * pixels_per_millimetre)) + " -W " +
                             std::to_string(static_cast<int>(a.width * pixels_per_millimetre)) + " -H " +
                             std::to_string(static_cast<int>(a.height * pixels_per_millimetre)) + " " +
                             shell_quoted(pdf) + " " + shell_quoted(image);
        run_shell(render);
        codes.push_back(run_shell("zbarimg --raw -Sbinary -q " + shell_quoted(image + ".pgm") + " 2>/dev/null").output);
    }
    return codes;
}

// A word pdftotext finds, on its page (1 is the first), its box in points.
struct word_box {
    int page;
    std::string text;
    double left, top, right, bottom;
};

// The value of attribute name="..." in the element text at from.
inline double attribute(const std::string& text, std::size_t from, const std::string& name)
{
    std::size_t at = text.find(name + "=\"", from);
    return at == std::string::npos ? 0 : std::stod(text.substr(at + name.size() + 2));
}

inline std::vector<word_box> words_of(const std::string& pdf)
{
    std::string xml = run_shell("pdftotext -bbox " + shell_quoted(pdf) + " - 2>/dev/null").output;
    std::vector<word_box> words;
    int page = 0;
    for (std::size_t at = 0; (at = xml.find('<', at)) != std::string::npos; ++at) {
        if (xml.compare(at, 6, "<page ") == 0)
            ++page;
        if (xml.compare(at, 6, "<word ") != 0)
            continue;
        std::size_t text_start = xml.find('>', at) + 1;
        std::size_t text_end = xml.find("</word>", text_start);
        words.push_back({page, xml.substr(text_start, text_end - text_start), attribute(xml, at, "xMin"),
                         attribute(xml, at, "yMin"), attribute(xml, at, "xMax"), attribute(xml, at, "yMax")});
    }
    return words;
}

// The text of the PDF as pdftotext reads it.
inline std::string text_of(const std::string& pdf)
{
    return run_shell("pdftotext " + shell_quoted(pdf) + " - 2>/dev/null").output;
}

// A page rendered in grey, one byte a pixel (0 black, 255 white), rows top to bottom.
struct gray_image {
    int width = 0;
    int height = 0;
    int dpi = 0;
    std::string pixels;
};

inline std::string file_bytes(const std::string& path);

// Renders page (1 is the first) of the PDF at dpi, through a PGM file in scratch.
inline gray_image render_page(const std::string& pdf, int page, int dpi, const std::string& scratch)
{
    std::string image = scratch + "/page";
    run_shell("pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile -f " + std::to_string(page) + " -l " +
              std::to_string(page) + " " + shell_quoted(pdf) + " " + shell_quoted(image));
    std::string bytes = file_bytes(image + ".pgm");
    gray_image rendered;
    rendered.dpi = dpi;
    int maximum = 0;
    int header = 0;
    if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &rendered.width, &rendered.height, &maximum, &header) == 3)
        rendered.pixels = bytes.substr(header + 1);
    return rendered;
}

// The pixels of the area that are dark (below mid grey).
inline int dark_pixels(const gray_image& image, const area& a)
{
    double per_millimetre = image.dpi / 25.4;
    int dark = 0;
    for (int y = static_cast<int>(a.top * per_millimetre); y < static_cast<int>((a.top + a.height) * per_millimetre);
         ++y)
        for (int x = static_cast<int>(a.left * per_millimetre);
             x < static_cast<int>((a.left + a.width) * per_millimetre); ++x)
            if (y >= 0 && y < image.height && x >= 0 && x < image.width &&
                static_cast<unsigned char>(image.pixels[static_cast<std::size_t>(y) * image.width + x]) < 128)
                ++dark;
    return dark;
}

// The bytes of a file, or empty.
inline std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace labels_read
