// An RFB viewer for the whole-session test, built on libvncclient (written
// by others, so it checks the agent's RFB as a stranger would). It connects
// to 127.0.0.1:<port> (asking for the encodings given after it, by default
// "tight raw"; with "desktopsize" among them, for exactly the list given,
// DesktopSize included, which libvncclient itself never offers: it offers
// only the extended form), keeps asking for updates, and takes one command a
// line on its standard input:
//   key <keysym> <1 down | 0 up>
//   pointer <x> <y> <button mask>
//   pixel <x> <y>      answers "pixel <x> <y> <r> <g> <b>" (0 to 255 each)
//   updates            answers "updates <finished framebuffer updates>"
//   save <path>        writes the framebuffer to <path> as a binary PPM and
//                      answers "saved <width> <height>"
// It prints "ready <width> <height> <desktop name>" once connected, and
// "closed" when the server goes; it ends with its standard input.

#include <poll.h>
#include <rfb/rfbclient.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

unsigned long updates = 0;

void quiet(const char*, ...) {}

void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void pixel(rfbClient* c, int x, int y) {
  if (x < 0 || y < 0 || x >= c->width || y >= c->height) {
    say("pixel %d %d -1 -1 -1\n", x, y);
    return;
  }
  const rfbPixelFormat& pf = c->format;
  const int bpp = pf.bitsPerPixel / 8;
  const unsigned char* p = c->frameBuffer + (static_cast<std::size_t>(y) * c->width + x) * bpp;
  unsigned long v = 0;
  for (int k = 0; k < bpp; ++k) v |= static_cast<unsigned long>(p[k]) << (8 * k);
  auto scale = [](unsigned long value, unsigned max) { return static_cast<int>(value * 255 / max); };
  say("pixel %d %d %d %d %d\n", x, y, scale((v >> pf.redShift) & pf.redMax, pf.redMax),
      scale((v >> pf.greenShift) & pf.greenMax, pf.greenMax), scale((v >> pf.blueShift) & pf.blueMax, pf.blueMax));
}

void save(rfbClient* c, const std::string& path) {
  const rfbPixelFormat& pf = c->format;
  const int bpp = pf.bitsPerPixel / 8;
  std::string ppm = "P6\n" + std::to_string(c->width) + " " + std::to_string(c->height) + "\n255\n";
  for (int i = 0; i < c->width * c->height; ++i) {
    const unsigned char* p = c->frameBuffer + static_cast<std::size_t>(i) * bpp;
    unsigned long v = 0;
    for (int k = 0; k < bpp; ++k) v |= static_cast<unsigned long>(p[k]) << (8 * k);
    ppm += static_cast<char>(((v >> pf.redShift) & pf.redMax) * 255 / pf.redMax);
    ppm += static_cast<char>(((v >> pf.greenShift) & pf.greenMax) * 255 / pf.greenMax);
    ppm += static_cast<char>(((v >> pf.blueShift) & pf.blueMax) * 255 / pf.blueMax);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool written = f && std::fwrite(ppm.data(), 1, ppm.size(), f) == ppm.size();
  if (f) std::fclose(f);
  if (written) {
    say("saved %d %d\n", c->width, c->height);
  } else {
    say("saved -1 -1\n");
  }
}

// Replaces the encodings libvncclient offered with `names` ("raw",
// "tight", "desktopsize"); false when the message could not be sent.
bool offer_encodings(rfbClient* c, const std::string& names) {
  std::istringstream in(names);
  std::string out = {char(rfbSetEncodings), 0, 0, 0};
  unsigned count = 0;
  for (std::string name; in >> name;) {
    const std::uint32_t e = name == "raw" ? 0u : name == "tight" ? 7u : name == "desktopsize" ? rfbEncodingNewFBSize : 1u;
    if (e == 1u) continue;
    for (int shift = 24; shift >= 0; shift -= 8) out += char((e >> shift) & 0xff);
    ++count;
  }
  out[3] = char(count);
  return WriteToRFBServer(c, out.data(), static_cast<unsigned>(out.size()));
}

// False when the connection should end.
bool command(rfbClient* c, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "key") {
    unsigned long sym = 0;
    int down = 0;
    in >> sym >> down;
    return SendKeyEvent(c, static_cast<uint32_t>(sym), down ? TRUE : FALSE);
  }
  if (verb == "pointer") {
    int x = 0, y = 0, mask = 0;
    in >> x >> y >> mask;
    return SendPointerEvent(c, x, y, mask);
  }
  if (verb == "pixel") {
    int x = 0, y = 0;
    in >> x >> y;
    pixel(c, x, y);
    return true;
  }
  if (verb == "save") {
    std::string path;
    in >> path;
    save(c, path);
    return true;
  }
  if (verb == "updates") {
    say("updates %lu\n", updates);
    return true;
  }
  return true;
}

}  // namespace

// libvncclient keeps its JPEG decompressor after rfbClientCleanup.
extern "C" const char* __lsan_default_suppressions() { return "leak:tjInitDecompress\n"; }

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <port> [encodings]\n", argv[0]);
    return 2;
  }
  rfbClientLog = quiet;
  rfbClientErr = quiet;
  rfbClient* c = rfbGetClient(8, 3, 4);
  free(c->serverHost);
  c->serverHost = strdup("127.0.0.1");
  c->serverPort = std::atoi(argv[1]);
  c->appData.encodingsString = argc == 3 ? argv[2] : "tight raw";
  c->appData.compressLevel = 6;
  c->appData.qualityLevel = 9;
  c->FinishedFrameBufferUpdate = [](rfbClient*) { ++updates; };
  if (!rfbInitClient(c, nullptr, nullptr)) {
    say("closed\n");
    return 1;
  }
  if (argc == 3 && std::strstr(argv[2], "desktopsize") && !offer_encodings(c, argv[2])) {
    say("closed\n");
    return 1;
  }
  say("ready %d %d %s\n", c->width, c->height, c->desktopName ? c->desktopName : "");

  std::string input;
  bool open = true;
  while (open) {
    pollfd fds[2] = {{c->sock, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (c->buffered == 0 && poll(fds, 2, 1000) < 0) continue;
    if (c->buffered > 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!HandleRFBServerMessage(c)) {
        say("closed\n");
        break;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      input.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while (open && (nl = input.find('\n')) != std::string::npos) {
        open = command(c, input.substr(0, nl));
        input.erase(0, nl + 1);
      }
    }
  }
  free(c->frameBuffer);
  rfbClientCleanup(c);
  return 0;
}
