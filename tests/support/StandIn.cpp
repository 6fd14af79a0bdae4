// The stand-in for a released program in the updater tests: it appends to "ejecuciones" in its
// own folder the mark found at the end of its own executable, the files it holds open beyond the
// standard three, and "END", then ends.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 2;
  exe[n] = '\0';
  std::string path(exe);
  const std::string folder = path.substr(0, path.rfind('/'));

  // The open descriptors, read before anything else is opened.
  std::vector<std::string> open_files;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      int fd = std::atoi(e->d_name);
      if (e->d_name[0] == '.' || fd <= 2 || fd == own) continue;
      char target[4096];
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      ssize_t m = readlink(link.c_str(), target, sizeof target - 1);
      if (m > 0) open_files.emplace_back(target, static_cast<size_t>(m));
    }
    closedir(d);
  }

  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  std::string mark = "?";
  const std::string key = std::string("\n") + "MARK=";
  if (size_t p = bytes.rfind(key); p != std::string::npos) {
    size_t start = p + key.size();
    mark = bytes.substr(start, bytes.find('\n', start) - start);
  }

  std::string record = "MARK=" + mark + "\n";
  for (const auto& f : open_files) record += "FD=" + f + "\n";
  record += "END\n";
  int out =
      open((folder + "/ejecuciones").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return 3;
  ssize_t w = write(out, record.data(), record.size());
  close(out);
  return w == static_cast<ssize_t>(record.size()) ? 0 : 4;
}
