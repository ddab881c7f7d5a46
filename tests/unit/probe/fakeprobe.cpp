// A helper that misbehaves on request: the file name of a request decides.
// "segv", "abort", "stall", "garbage", "exit" do so at every request; a name
// with "once" is killed the first time it is asked for (a marker file beside
// it remembers), and read normally after. Everything else is read as the
// real helper reads it.

#include <vorna/probe/probeserver.h>

#include <QFileInfo>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

int main() {
    using vorna::probe::Request;
    return vorna::probe::serve_requests(STDIN_FILENO, STDOUT_FILENO, [](const Request& request) {
        const QString name = QFileInfo(request.path).fileName();
        if (name.contains(QLatin1String("segv"))) {
            // Past any handler a sanitizer installed: a plain crash.
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        } else if (name.contains(QLatin1String("abort"))) {
            std::abort();
        } else if (name.contains(QLatin1String("stall"))) {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        } else if (name.contains(QLatin1String("garbage"))) {
            const QByteArray bytes = vorna::probe::frame(QByteArrayLiteral("\x07garbage"));
            (void)!::write(STDOUT_FILENO, bytes.constData(),
                           static_cast<std::size_t>(bytes.size()));
        } else if (name.contains(QLatin1String("exit"))) {
            ::_exit(0);
        } else if (name.contains(QLatin1String("once"))) {
            const std::string marker = request.path.toStdString() + ".asked";
            if (!std::ifstream(marker)) {
                std::ofstream{marker};
                std::raise(SIGKILL);
            }
        }
    });
}
