// The controller's message-box texts, one record of 13 keys per language.
#include "boxmsg.h"

#include "boxtext.h"
#include "utf8.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Position carries the meaning: the row is the language number and the column the key, so a text
// inserted in the middle shifts all later keys of its row. Each row needs its full 13 texts; a
// shorter one still compiles but leaves null pointers, which Table() would append to a
// std::string. Row 0 also supplies the ASCII words for other languages.
const char* const kTexts[LAN_MSG_LANGUAGES][LAN_MSG_KEYS] = {
    // 0 English
    {"Error to play", "Waiting to exit", "No Storage", "Fail to mount", "Waiting to play", "No Available Folder",
     "Play Loop Video", "Play Schedule", "Play Scenario", "Clean All Contents", "Clean Old Contents",
     "Cannot Access", "Overwrite Old Contents"},
    // 1 Portuguese
    {"Erro ao reproduzir", "Aguardando para sair", "Sem armazenamento", "Falha ao montar",
     "Aguardando para reproduzir", "Nenhuma pasta disponível", "Reproduzir vídeo em loop", "Reproduzir agenda",
     "Reproduzir cenário", "Limpar todo o conteúdo", "Limpar conteúdo antigo", "Não é possível acessar",
     "Substituir conteúdo antigo"},
    // 2 Chinese (traditional characters)
    {"播放錯誤", "等待退出", "沒有儲存裝置", "掛載失敗", "等待播放", "沒有可用的資料夾", "播放循環影片",
     "播放排程", "播放場景", "清除所有內容", "清除舊內容", "無法存取", "覆寫舊內容"},
    // 3 Russian
    {"Ошибка воспроизведения", "Ожидание выхода", "Нет накопителя", "Ошибка монтирования",
     "Ожидание воспроизведения", "Нет доступной папки", "Воспроизвести видео по кругу",
     "Воспроизвести расписание", "Воспроизвести сценарий", "Удалить всё содержимое", "Удалить старое содержимое",
     "Нет доступа", "Заменить старое содержимое"},
    // 4 French
    {"Erreur de lecture", "En attente de sortie", "Aucun stockage", "Échec du montage", "En attente de lecture",
     "Aucun dossier disponible", "Lire la vidéo en boucle", "Lire le programme", "Lire le scénario",
     "Effacer tout le contenu", "Effacer l'ancien contenu", "Accès impossible", "Remplacer l'ancien contenu"},
    // 5 Spanish
    {"Error al reproducir", "Esperando para salir", "Sin almacenamiento", "Error al montar",
     "Esperando para reproducir", "Ninguna carpeta disponible", "Reproducir vídeo en bucle",
     "Reproducir programación", "Reproducir escenario", "Borrar todo el contenido", "Borrar el contenido antiguo",
     "No se puede acceder", "Sobrescribir el contenido antiguo"},
    // 6 Japanese
    {"再生エラー", "終了を待っています", "ストレージがありません", "マウントに失敗しました", "再生を待っています",
     "利用できるフォルダがありません", "ループ動画を再生", "スケジュールを再生", "シナリオを再生",
     "すべてのコンテンツを消去", "古いコンテンツを消去", "アクセスできません", "古いコンテンツを上書き"},
    // 7 Italian
    {"Errore di riproduzione", "In attesa di uscire", "Nessuna memoria", "Montaggio non riuscito",
     "In attesa di riprodurre", "Nessuna cartella disponibile", "Riproduci video in loop",
     "Riproduci programmazione", "Riproduci scenario", "Cancella tutti i contenuti", "Cancella i contenuti vecchi",
     "Impossibile accedere", "Sovrascrivi i contenuti vecchi"},
    // 8 German
    {"Fehler bei der Wiedergabe", "Warten auf Beenden", "Kein Speicher", "Einhängen fehlgeschlagen",
     "Warten auf Wiedergabe", "Kein verfügbarer Ordner", "Schleifenvideo abspielen", "Zeitplan abspielen",
     "Szenario abspielen", "Alle Inhalte löschen", "Alte Inhalte löschen", "Kein Zugriff",
     "Alte Inhalte überschreiben"},
};

// Goes before both forms of each text. It is pure ASCII, so it never changes what is_ascii finds.
const char kPrefix[] = "\n\n\n ";

// The 16-bit units of a text, cut to leave room for the ending 0 unit.
void to_units(const std::string& s, uint16_t* out, size_t room) {
  std::u16string units = utf8::to_units(s);
  // room counts 16-bit units, not bytes, and must be at least 1, since room - 1 would wrap at 0.
  // With room 64, a text of 70 units keeps 63.
  size_t n = std::min(units.size(), room - 1);
  std::copy(units.begin(), units.begin() + long(n), out);
  out[n] = 0;
}

bool is_ascii(const std::string& s) {
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and pass
  // the test.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Builds all records once, in one flat array ordered by language, then key.
struct Table {
  LanObjOptMsg entries[LAN_MSG_LANGUAGES * LAN_MSG_KEYS];
  Table() {
    std::memset(entries, 0, sizeof entries);
    for (int l = 0; l < LAN_MSG_LANGUAGES; ++l) {
      for (int k = 0; k < LAN_MSG_KEYS; ++k) {
        // Language 4, key 3 lands at 4 * 13 + 3 = 55, "Échec du montage"; lan_msg computes the
        // same index.
        LanObjOptMsg& e = entries[l * LAN_MSG_KEYS + k];
        e.language = l;
        // The ASCII choice is made per text, not per language: French key 0, "Erreur de lecture",
        // stays French in e.text, while key 3 has an accent and gets "Fail to mount". e.text16
        // receives the translated text in either case.
        std::string text = std::string(kPrefix) + kTexts[l][k];
        // The ASCII form is kept for the log; languages outside ASCII keep
        // the English words there.
        std::string ascii = is_ascii(text) ? text : std::string(kPrefix) + kTexts[0][k];
        boxtext::copy_text(e.text, ascii.c_str());
        to_units(text, e.text16, sizeof e.text16 / sizeof e.text16[0]);
      }
    }
  }
};

const Table& table() {
  // Built on the first call, so a caller in another file's static initialiser still gets a filled
  // table.
  static const Table t;
  return t;
}

}  // namespace

// Set during this file's static initialisation; an initialiser that runs earlier would read null
// here, whereas lan_msg goes through table() and works at that point too.
const LanObjOptMsg* const lan_obj_opt_Msgs = table().entries;

// Language and key fall back separately: (-1, 5) gives the English "No Available Folder", and (4,
// 13) gives the French "Erreur de lecture".
const LanObjOptMsg& lan_msg(int language, int key) {
  if (language < 0 || language >= LAN_MSG_LANGUAGES) language = 0;
  if (key < 0 || key >= LAN_MSG_KEYS) key = 0;
  return table().entries[language * LAN_MSG_KEYS + key];
}
