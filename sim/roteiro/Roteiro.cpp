/*
 * Holds one string of recorded calls, a newline after each, and cuts script text into lines. The
 * string has no lock, so recording, reading and clearing must not overlap.
 */
#include "Roteiro.h"

namespace kv::sim::roteiro {

namespace {
std::string& registro()
{
    static std::string r;
    return r;
}
} // namespace

std::string txt(const char* s) { return s ? s : ""; }

// stoi stops at the first non-digit, so "12x" gives 12; text without a number, or one too big for
// int, gives 0.
int inteiro(const std::string& s)
{
    try {
        return std::stoi(s);
    } catch (...) {
        return 0;
    }
}

std::string semEscape(const std::string& s, const char* quebra)
{
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            r += quebra;
            ++i;
        } else {
            r += s[i];
        }
    }
    return r;
}

void porLinha(const char* roteiro, const std::function<void(const std::string&)>& f)
{
    const std::string r = txt(roteiro);
    std::size_t ini = 0;
    while (ini <= r.size()) {
        std::size_t fim = r.find('\n', ini);
        if (fim == std::string::npos)
            fim = r.size();
        const std::string l = r.substr(ini, fim - ini);
        ini = fim + 1;
        if (!l.empty())
            f(l);
    }
}

void registra(const std::string& linha)
{
    registro() += linha;
    registro() += '\n';
}

// The pointer leads into the record itself, so copy the text before the next registra or
// limpaChamadas.
const char* chamadas() { return registro().c_str(); }
void limpaChamadas() { registro().clear(); }

} // namespace kv::sim::roteiro
