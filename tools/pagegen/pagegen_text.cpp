// pagegen_text.cpp: the seeded generator and the prose it composes.
//
//   Rng::next, uniform, below, range, normal
//   composeProse     paragraphs of narration and dialogue with furigana
//   kindOf           how a code point is set in a vertical line
//   utf8, utf32      conversions
//
// Method: prose is built from word classes of common kanji and kana: a
// sentence is a few phrases (a kanji word or a katakana word with its particle,
// an adverb, a verb stem with its ending), commas after some phrases, and a
// sentence ending with 。. A paragraph holds one to five sentences; about a
// quarter of them are dialogue in 「」, sometimes followed by a short narration
// of who spoke. Some kanji words get furigana: half-size hiragana, one or two
// per kanji. The words mean nothing; what matters is that the rates of kanji,
// kana, small kana, punctuation, brackets and paragraph ends look like a novel.
#include <cmath>

#include "pagegen_internal.h"

namespace pagegen {
namespace detail {

uint64_t Rng::next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Rng::uniform() {
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

int Rng::below(int n) {
    if (n <= 0)
        return 0;
    return int(next() % uint64_t(n));
}

int Rng::range(int lo, int hi) {
    return lo + below(hi - lo + 1);
}

// Box-Muller: each pair of uniforms gives two draws; the second is kept for the next call.
double Rng::normal() {
    if (hasSpare) {
        hasSpare = false;
        return spare;
    }
    const double u = 1.0 - uniform(); // (0, 1]
    const double v = uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    spare = r * std::sin(6.283185307179586 * v);
    hasSpare = true;
    return r * std::cos(6.283185307179586 * v);
}

std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string utf32(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += c;
        i += std::size_t(n);
    }
    return out;
}

CellKind kindOf(char32_t c) {
    static const std::u32string small = U"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ";
    static const std::u32string punct = U"、。，．";
    static const std::u32string open = U"「『（〈《【〔";
    static const std::u32string close = U"」』）〉》】〕";
    static const std::u32string turned = U"ー…‥―～－";
    if (small.find(c) != std::u32string::npos)
        return CellKind::Small;
    if (punct.find(c) != std::u32string::npos)
        return CellKind::Punct;
    if (open.find(c) != std::u32string::npos)
        return CellKind::OpenBracket;
    if (close.find(c) != std::u32string::npos)
        return CellKind::CloseBracket;
    if (turned.find(c) != std::u32string::npos)
        return CellKind::Turned;
    return CellKind::Glyph;
}

namespace {

// Word classes, split on spaces.
std::vector<std::u32string> words(const char* list) {
    std::vector<std::u32string> out;
    std::u32string cur;
    for (char32_t c : utf32(list)) {
        if (c == U' ') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

struct Vocabulary {
    std::u32string kanji;
    std::vector<std::u32string> particles, adverbs, verbEndings, adjectiveEndings, endings,
        katakana, speech, readings;
};

const Vocabulary& vocabulary() {
    static const Vocabulary v = [] {
        Vocabulary w;
        w.kanji = utf32("日一国人年大十二本中長出三時行見月分後前生五間上東四今金九入学高円子外八"
                        "六下来気小七山話女北午百書先名川千水半男西電校語土木聞食車何南万毎白天母火"
                        "右読友左休父雨私手目口足耳心体頭顔声色光風空海森林花草石道町村家店駅部屋窓"
                        "門戸橋池島夜朝昼夕春夏秋冬雪雲星晴寒暑明暗音楽歌絵字紙文言葉意味思考知答問"
                        "物事者方場所世界地図市都県住所近遠早遅強弱新古多少重軽深浅太細急安静動止走"
                        "歩帰通待持取送受開閉始終使作売買教習働考感覚忘覚起寝着脱洗立座死去別会合同"
                        "兄弟姉妹妻夫主客先生医者店員駅員犬猫馬鳥魚虫牛羊茶酒肉米飯菓子薬毒病院銀館"
                        "寺神社仏教堂旅宿船港飛機鉄線路次第番号数量度回点区内由理性質問題実験研究");
        w.particles = words("は が を に で と の も へ から まで より や には では とも");
        w.adverbs = words("しかし そして まだ もう すこし ふたたび やがて ただ きっと ちょっと "
                          "やっぱり ずっと ゆっくり そっと とうとう いつも");
        w.verbEndings = words("った っている いた れた めた して きた した られた ます ました "
                              "ない かった っていた しょう せる ける");
        w.adjectiveEndings = words("しい い く かった そうな");
        w.endings = words("た だ る のだ ている であった ない でしょう ました のである ていた");
        w.katakana = words("コーヒー ガラス ランプ ノート ドア ベンチ テーブル ピアノ "
                           "ラジオ バス ホテル シャツ チョコレート ジャム ミルク ポケット");
        w.speech = words("言った 答えた 笑った 呟いた 尋ねた 叫んだ");
        w.readings =
            words("あ い う え お か き く け こ さ し す せ そ た ち つ て と な に ぬ ね の "
                  "は ひ ふ へ ほ ま み む め も や ゆ よ ら り る れ ろ わ ん");
        return w;
    }();
    return v;
}

class Composer {
  public:
    Composer(Rng& rng, bool furigana) : rng(rng), furigana(furigana), v(vocabulary()) {}

    Paragraph paragraph() {
        p = Paragraph();
        const bool dialogue = rng.chance(0.28);
        if (dialogue) {
            p.text += U'「';
            const int n = rng.range(1, 2);
            for (int i = 0; i < n; ++i)
                sentence(i + 1 < n);
            if (rng.chance(0.15))
                p.text += U"……";
            p.text += U'」';
            if (rng.chance(0.4)) {
                p.text += U'と';
                noun();
                p.text += U'は';
                p.text += rng.pick(v.speech);
                p.text += U'。';
            }
        } else {
            const int n = rng.range(1, 5);
            for (int i = 0; i < n; ++i)
                sentence(true);
        }
        return p;
    }

  private:
    Rng& rng;
    bool furigana;
    const Vocabulary& v;
    Paragraph p;

    char32_t kanji() { return v.kanji[std::size_t(rng.below(int(v.kanji.size())))]; }

    // A kanji word of one to three kanji, sometimes with furigana.
    void noun() {
        const double r = rng.uniform();
        const int n = r < 0.25 ? 1 : r < 0.85 ? 2 : 3;
        const int first = int(p.text.size());
        for (int i = 0; i < n; ++i)
            p.text += kanji();
        const bool apart = p.ruby.empty() || p.ruby.back().first + p.ruby.back().count + 2 <= first;
        if (furigana && apart && rng.chance(0.09)) {
            Ruby ruby;
            ruby.first = first;
            ruby.count = n;
            const int len = rng.range(n, 2 * n);
            for (int i = 0; i < len; ++i)
                ruby.text += rng.pick(v.readings);
            p.ruby.push_back(ruby);
        }
    }

    void phrase() {
        const double r = rng.uniform();
        if (r < 0.55) {
            noun();
            p.text += rng.pick(v.particles);
        } else if (r < 0.65) {
            p.text += rng.pick(v.katakana);
            p.text += rng.pick(v.particles);
        } else if (r < 0.75) {
            p.text += rng.pick(v.adverbs);
        } else if (r < 0.88) {
            p.text += kanji();
            p.text += rng.pick(v.verbEndings);
        } else {
            p.text += kanji();
            p.text += rng.pick(v.adjectiveEndings);
            noun();
            p.text += rng.pick(v.particles);
        }
    }

    // One sentence; withStop false leaves the final 。 off (before a closing bracket).
    void sentence(bool withStop) {
        const int n = rng.range(2, 7);
        for (int i = 0; i < n; ++i) {
            phrase();
            if (i + 1 < n && rng.chance(0.22))
                p.text += U'、';
        }
        p.text += kanji();
        p.text += rng.pick(v.endings);
        if (withStop)
            p.text += U'。';
    }
};

} // namespace

std::vector<Paragraph> composeProse(Rng& rng, int minChars, bool furigana) {
    Composer composer(rng, furigana);
    std::vector<Paragraph> out;
    int total = 0;
    while (total < minChars) {
        out.push_back(composer.paragraph());
        total += int(out.back().text.size());
    }
    return out;
}

} // namespace detail
} // namespace pagegen
