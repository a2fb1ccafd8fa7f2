/*
 * Keeps annotation spaces in memory, creates them and finds them by id. newSpace() numbers each
 * space by how many exist already, and the lookups scan for that number: getSpaceById() and
 * spaceById() throw when nothing matches, while contains() answers false. addMocks() fills the
 * repository with two sample spaces through the same calls.
 */
#include "features/annotation/space/anno_space_repository.h"

#include <stdexcept>

AnnoSpaceRepository::AnnoSpaceRepository(AuthCredentials credentials, QObject* parent)
    : QObject(parent), m_credentials(std::move(credentials)) {}

AnnoSpace AnnoSpaceRepository::newSpace(const QString& name) {
  AnnoSpace space;
  // The first space gets 0, the second 1; ids stay unique as long as no space is taken out.
  space.id = m_spaces.size();
  space.owner = m_credentials.email;
  space.access = AnnotationSpaceAccess::write;
  space.name = name;
  // The background must come first, since newAnnotationClass() numbers by list size and would
  // otherwise hand out 0 again.
  space.classes = {AnnoClass::background(space.id)};
  m_spaces.append(space);
  // The caller gets a copy: classes added to it do not reach the stored space.
  return space;
}

// The reference points at the stored element, so do not hold it across newSpace(), which may move
// the elements.
const AnnoSpace& AnnoSpaceRepository::getSpaceById(int64_t id) const {
  for (const AnnoSpace& space : m_spaces) {
    if (space.id == id) return space;
  }
  throw std::out_of_range("no annotation space with this id");
}

bool AnnoSpaceRepository::contains(int64_t id) const {
  for (const AnnoSpace& space : m_spaces) {
    if (space.id == id) return true;
  }
  return false;
}

// Gives the stored space itself for changes, with the same limit on how long the reference may be
// held.
AnnoSpace& AnnoSpaceRepository::spaceById(int64_t id) {
  for (AnnoSpace& space : m_spaces) {
    if (space.id == id) return space;
  }
  throw std::out_of_range("no annotation space with this id");
}

void AnnoSpaceRepository::addMocks() {
  const int64_t own = newSpace(QStringLiteral("own space 1")).id;
  // Both spaces are made before `first` is taken, because a later append could leave that
  // reference dangling.
  const int64_t shared = newSpace(QStringLiteral("shared SPC-18")).id;
  const QString more = QStringLiteral("Detailed description ...");
  AnnoSpace& first = spaceById(own);
  // The order of these calls fixes the numbers: GLD becomes class 1 and TUM, the last, class 8.
  first.newAnnotationClass(QStringLiteral("GLD"), anno_colors::red300,
                           QStringLiteral("Detailed description for glands class"),
                           QStringLiteral("gland"));
  first.newAnnotationClass(QStringLiteral("OGLD"), anno_colors::yellow300,
                           QStringLiteral("Detailed description for open glands class"),
                           QStringLiteral("open gland"));
  first.newAnnotationClass(QStringLiteral("ADI"), anno_colors::orange300,
                           QStringLiteral("Detailed description for adipose glands class"),
                           QStringLiteral("adipose"));
  first.newAnnotationClass(QStringLiteral("DEB"), anno_colors::pink300, more,
                           QStringLiteral("debris"));
  first.newAnnotationClass(QStringLiteral("LYM"), anno_colors::purple300, more,
                           QStringLiteral("lymphocytes"));
  first.newAnnotationClass(QStringLiteral("MUC"), anno_colors::green300, more,
                           QStringLiteral("normal colon mucosa"));
  first.newAnnotationClass(QStringLiteral("STR"), anno_colors::grey300, more,
                           QStringLiteral("cancer-associated stroma"));
  first.newAnnotationClass(QStringLiteral("TUM"), anno_colors::blue300, more,
                           QStringLiteral("colorectal adenocarcinoma epithelium"));
  // Here TUM is class 1, and it is not equal to the other space's TUM, as both space and number
  // differ.
  spaceById(shared).newAnnotationClass(QStringLiteral("TUM"), anno_colors::blue300, more,
                                       QStringLiteral("colorectal adenocarcinoma epithelium"));
}
