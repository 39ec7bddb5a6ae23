// Writes the plug-in developer's getting-started document: make-getting-start OUTPUT.pdf
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace {

// Rich text in UTF-8, laid out by QTextDocument in main. It tells plug-in authors which libraries
// they may use, so a change to openPluginLibraries has to be repeated here.
const char* kText = R"(<h1>Writing a Tessaly plug-in</h1>
<p>A plug-in turns the text of a clip into a new text. It is a small Lua 5.2 program in a folder whose
name ends in <b>.cplugin</b>, holding two files:</p>
<ul>
<li><b>info.lua</b> sets <tt>plugin_name</tt> and <tt>plugin_bundle_id</tt> (required), and
<tt>plugin_desc</tt>, <tt>plugin_version</tt>, <tt>plugin_author</tt>.</li>
<li><b>main.lua</b> defines <tt>function main(text)</tt>, which returns the new text as a string.</li>
</ul>
<pre>-- info.lua
plugin_name = "Upper case"
plugin_version = "1.0"
plugin_bundle_id = "com.example.upper"

-- main.lua
function main(text)
    return string.upper(text)
end</pre>
<h2>Packages</h2>
<p>A package is a zip archive with the folder <b>Payload/</b> at its top and the plug-in folder inside it:
<tt>Payload/upper.cplugin/info.lua</tt>, <tt>Payload/upper.cplugin/main.lua</tt>. Add it in the plug-in
window with "从文件添加...".</p>
<h2>What a plug-in may use</h2>
<p>The string, table, math, bit32 and coroutine libraries, <tt>os.time</tt>, <tt>os.clock</tt>,
<tt>os.date</tt> and <tt>os.difftime</tt>, <tt>require</tt> for other <tt>.lua</tt> files of the plug-in's own
folder, and <tt>app.openURL(url)</tt> for http, https and mailto addresses. Files, programs and compiled
chunks are out of reach. Each call of <tt>main</tt> may run for one second and use up to 256 MiB;
beyond that it gives no result and the clip stays as it was.</p>)";

}  // namespace

// Exit codes: 0 when the document was written, 1 when painting could not be finished, 2 for a
// wrong number of arguments.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Must be set before QGuiApplication is constructed, which is when Qt picks its platform; with
    // "offscreen" the tool runs on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setTitle("Tessaly plug-ins: getting started");
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(96);
    QTextDocument document;
    document.setHtml(QString::fromUtf8(kText));
    // The text is laid out in the pixels the writer paints with. At 96 dots per inch an A4 page is
    // about 794 pixels wide, and the paint rectangle is that less the margins; another unit here
    // would wrap the lines at the wrong width.
    document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
    QPainter painter(&writer);
    document.drawContents(&painter);
    return painter.end() ? 0 : 1;
}
