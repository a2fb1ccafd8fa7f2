/*
 * Carries out the edits to a dataset's descriptions, fields, tags, image values and groups. A
 * handler gives run its free text, if it has any, and a lambda; run checks session, role and text
 * length and then executes the lambda in a transaction. The lambda finds the dataset concerned,
 * applies limits and ownership checks, writes, bumps the dataset's stamp and returns the answer.
 * Refusals are returned before any row has changed, so a failed answer leaves both the data and
 * the stamp as they were. A new handler should keep that order.
 */
#include "server/content/control_services.h"
#include "server/content/rules.h"
#include "server/core/auth_context.h"
#include "server/core/database.h"
#include "server/core/validation.h"

#include <optional>
#include <string>

namespace kestrova::server::content {

namespace {

std::string id(std::int64_t v) {
  return std::to_string(v);
}

// The statement must take the item id as ?1 and select the dataset id as its first column. An
// empty result means that the item does not exist, which callers turn into a failed answer instead
// of an error status.
std::optional<std::int64_t> ownerOf(Connection& c, std::string_view sql, std::int64_t itemId) {
  const auto row = c.queryOne(sql, itemId);
  if (!row) return std::nullopt;
  return row->integer(0);
}

bool datasetExists(Connection& c, std::int64_t datasetId) {
  return c.queryOne("SELECT 1 FROM datasets WHERE id = ?1", datasetId).has_value();
}
// This and the next lookups take the dataset from the stored item, not from the request, so a
// handler bumps the stamp of the dataset that really holds the item.
std::optional<std::int64_t> datasetOfImage(Connection& c, std::int64_t imageId) {
  return ownerOf(c, "SELECT dataset_id FROM images WHERE id = ?1", imageId);
}
std::optional<std::int64_t> datasetOfField(Connection& c, std::int64_t fieldId) {
  return ownerOf(c, "SELECT dataset_id FROM fields WHERE id = ?1", fieldId);
}
std::optional<std::int64_t> datasetOfFamily(Connection& c, std::int64_t familyId) {
  return ownerOf(c, "SELECT dataset_id FROM tag_families WHERE id = ?1", familyId);
}
// A tag row stores only its family, so the dataset is reached through the join.
std::optional<std::int64_t> datasetOfTag(Connection& c, std::int64_t tagId) {
  return ownerOf(c,
                 "SELECT f.dataset_id FROM tags t JOIN tag_families f ON f.id = t.family_id "
                 "WHERE t.id = ?1",
                 tagId);
}
std::optional<std::int64_t> datasetOfGroup(Connection& c, std::int64_t groupId) {
  return ownerOf(c, "SELECT dataset_id FROM image_groups WHERE id = ?1", groupId);
}

// What one dataset may hold, so that every answer about it stays under the 4 MB a client
// accepts in one message:
// - getImageFields: one message per image with every field's value, each at most 10 000
//   characters (40 000 bytes in the worst case): 100 fields make at most about 4.0 MB;
// - getAttributes: names of fields, tag families and tags (at most 200 characters, 800 bytes)
//   come to about 0.5 MB, and each image's tags (at most 50) to about 160 bytes an image;
// - getDatasetStructure: group names, about 80 KB.
constexpr std::int64_t kMaxFields = 100;
// With 100 fields, 50 families and 500 tags there are 650 names; at 800 bytes each that is 520 000
// bytes, the 0.5 MB given above. Raising one of these limits means working out the sum again.
constexpr std::int64_t kMaxTagFamilies = 50;
// Counted over all families of the dataset together, not for each family.
constexpr std::int64_t kMaxTags = 500;
// Counted for each image on its own, in addTagToImage.
constexpr std::int64_t kMaxTagsPerImage = 50;
// 100 names of 800 bytes give the 80 KB stated above.
constexpr std::int64_t kMaxGroups = 100;
// In characters, not bytes: 200 characters of up to 4 bytes each in UTF-8 are the 800 bytes used
// in the sums above. The rename handlers enforce it.
constexpr std::size_t kMaxNameLength = 200;

// The result is dereferenced without a test, which holds only for statements such as SELECT
// count(*) that return a row even when nothing matches.
std::int64_t countOf(Connection& c, std::string_view sql, std::int64_t ownerId) {
  return c.queryOne(sql, ownerId)->integer(0);
}

::ControlActionResponse atMost(std::int64_t limit, const std::string& what) {
  return failed("at most " + std::to_string(limit) + " " + what);
}

::ControlActionResponse nameTooLong() {
  // This is a response with success false, so unlike the length check in run it reaches the client
  // with an OK status.
  return failed("a name has at most " + std::to_string(kMaxNameLength) + " characters");
}

// Collects the names already in use under one owner, as input for uniqueDefaultName. An owner
// without items gives an empty list.
std::vector<std::string> names(Connection& c, std::string_view sql, std::int64_t ownerId) {
  std::vector<std::string> out;
  c.forEach(
      sql, [&](const Row& r) { out.push_back(r.text(0)); }, ownerId);
  return out;
}

}  // namespace

// The layers run from the outside in: guarded, then the session and role check, then the text
// lengths, then the transaction. The change therefore runs only for a user with the required role,
// and method is the name that guarded receives for the call.
grpc::Status DataControlProvider::run(const char* method, grpc::ServerContext* ctx,
                                      ::ControlActionResponse* resp,
                                      std::initializer_list<std::string_view> texts,
                                      const Change& change) {
  return guarded(method, [&] {
    return withRole(*ctx, m_env.db, kExpert, [&](const AuthUser&) {
      // Lengths are checked before the transaction starts, so an oversized text costs no database
      // work. Handlers without free text pass an empty list and skip the loop.
      for (const auto text : texts) {
        if (tooLong(text)) {
          return invalidArgument("text longer than " + std::to_string(kMaxTextLength) +
                                 " characters");
        }
      }
      *resp = m_env.db.transaction(change);
      // The status is OK even when the change answered success false; the reason for a refusal is
      // in the response text.
      return grpc::Status::OK;
    });
  });
}

// --- descriptions ---------------------------------------------------------------------------

grpc::Status DataControlProvider::updateDatasetDescriptionShort(
    grpc::ServerContext* ctx, const ::UpdateDescriptionRequest* req,
    ::ControlActionResponse* resp) {
  return run("updateDatasetDescriptionShort", ctx, resp, {req->value()}, [&](Connection& c) {
    // Without this test an unknown id would update no row and still be answered as a success.
    if (!datasetExists(c, req->datasetid()))
      return failed("dataset " + id(req->datasetid()) + " not found");
    c.exec("UPDATE datasets SET description_short = ?2 WHERE id = ?1", req->datasetid(),
           req->value());
    // The stamp is bumped in the same transaction as the write, so the two are committed or rolled
    // back together. Every successful change here ends this way.
    bumpStamp(c, req->datasetid());
    return succeeded("short description updated");
  });
}

// Takes the same path as the short description but writes the description column. The text has no
// tighter limit than the one run applies.
grpc::Status DataControlProvider::updateDatasetDescriptionDetailed(
    grpc::ServerContext* ctx, const ::UpdateDescriptionRequest* req,
    ::ControlActionResponse* resp) {
  return run("updateDatasetDescriptionDetailed", ctx, resp, {req->value()}, [&](Connection& c) {
    if (!datasetExists(c, req->datasetid()))
      return failed("dataset " + id(req->datasetid()) + " not found");
    c.exec("UPDATE datasets SET description = ?2 WHERE id = ?1", req->datasetid(), req->value());
    bumpStamp(c, req->datasetid());
    return succeeded("description updated");
  });
}

// --- fields ---------------------------------------------------------------------------------

grpc::Status DataControlProvider::addField(grpc::ServerContext* ctx, const ::AddFieldRequest* req,
                                           ::ControlActionResponse* resp) {
  return run("addField", ctx, resp, {}, [&](Connection& c) {
    // The request names the dataset directly, so it has to be checked for existence; handlers that
    // start from an item get the dataset from their lookup.
    const auto ds = req->datasetid();
    if (!datasetExists(c, ds)) return failed("dataset " + id(ds) + " not found");
    // Tested before the insert, hence >=: with 99 fields the hundredth is still added, with 100
    // the call is refused.
    if (countOf(c, "SELECT count(*) FROM fields WHERE dataset_id = ?1", ds) >= kMaxFields) {
      return atMost(kMaxFields, "fields per dataset");
    }
    // The name comes from the server and is chosen against the names the dataset already has; only
    // the dataset id is read from the request.
    const auto name = uniqueDefaultName(
        "New field", names(c, "SELECT name FROM fields WHERE dataset_id = ?1", ds));
    c.exec("INSERT INTO fields(dataset_id, name) VALUES (?1, ?2)", ds, name);
    // Read straight after the insert, before another insert on this connection can replace the
    // value. The client gets the id only as part of the message, such as "field 12 added".
    const auto newId = c.lastInsertId();
    bumpStamp(c, ds);
    return succeeded("field " + id(newId) + " added");
  });
}

grpc::Status DataControlProvider::removeField(grpc::ServerContext* ctx,
                                              const ::RemoveFieldRequest* req,
                                              ::ControlActionResponse* resp) {
  return run("removeField", ctx, resp, {}, [&](Connection& c) {
    // The dataset has to be looked up before the delete: afterwards the row is gone and nothing
    // would tell whose stamp to bump.
    const auto ds = datasetOfField(c, req->fieldid());
    if (!ds) return failed("field " + id(req->fieldid()) + " not found");
    c.exec("DELETE FROM fields WHERE id = ?1", req->fieldid());  // its values go with it
    bumpStamp(c, *ds);
    return succeeded("field removed");
  });
}

grpc::Status DataControlProvider::renameField(grpc::ServerContext* ctx,
                                              const ::RenameFieldRequest* req,
                                              ::ControlActionResponse* resp) {
  return run("renameField", ctx, resp, {req->name()}, [&](Connection& c) {
    // Two limits apply to a name. One of 300 characters passes run and is refused here with
    // success false, while one above the general text limit has already ended in run with an
    // invalid argument status. This test comes before the lookup, so it also answers first when
    // the field does not exist.
    if (tooLong(req->name(), kMaxNameLength)) return nameTooLong();
    const auto ds = datasetOfField(c, req->fieldid());
    if (!ds) return failed("field " + id(req->fieldid()) + " not found");
    c.exec("UPDATE fields SET name = ?2 WHERE id = ?1", req->fieldid(), req->name());
    bumpStamp(c, *ds);
    return succeeded("field renamed");
  });
}

// --- tag families and tags ------------------------------------------------------------------

grpc::Status DataControlProvider::addTagFamily(grpc::ServerContext* ctx,
                                               const ::AddTagFamilyRequest* req,
                                               ::ControlActionResponse* resp) {
  return run("addTagFamily", ctx, resp, {}, [&](Connection& c) {
    const auto ds = req->datasetid();
    if (!datasetExists(c, ds)) return failed("dataset " + id(ds) + " not found");
    // Empty families count towards the limit as well, since the rows of tag_families are counted
    // and not their tags.
    if (countOf(c, "SELECT count(*) FROM tag_families WHERE dataset_id = ?1", ds) >=
        kMaxTagFamilies) {
      return atMost(kMaxTagFamilies, "tag families per dataset");
    }
    // Default names are compared within this dataset only, so two datasets can each have a family
    // with the same default name.
    const auto name = uniqueDefaultName(
        "New tag family", names(c, "SELECT name FROM tag_families WHERE dataset_id = ?1", ds));
    c.exec("INSERT INTO tag_families(dataset_id, name) VALUES (?1, ?2)", ds, name);
    const auto newId = c.lastInsertId();
    bumpStamp(c, ds);
    return succeeded("tag family " + id(newId) + " added");
  });
}

grpc::Status DataControlProvider::removeTagFamily(grpc::ServerContext* ctx,
                                                  const ::RemoveTagFamilyRequest* req,
                                                  ::ControlActionResponse* resp) {
  return run("removeTagFamily", ctx, resp, {}, [&](Connection& c) {
    // Fetched first because the delete below removes the row that links the family to its dataset.
    const auto ds = datasetOfFamily(c, req->familyid());
    if (!ds) return failed("tag family " + id(req->familyid()) + " not found");
    // Its tags, and those tags on images, go with it.
    c.exec("DELETE FROM tag_families WHERE id = ?1", req->familyid());
    bumpStamp(c, *ds);
    return succeeded("tag family removed");
  });
}

grpc::Status DataControlProvider::renameTagFamily(grpc::ServerContext* ctx,
                                                  const ::RenameTagFamilyRequest* req,
                                                  ::ControlActionResponse* resp) {
  return run("renameTagFamily", ctx, resp, {req->name()}, [&](Connection& c) {
    if (tooLong(req->name(), kMaxNameLength)) return nameTooLong();
    const auto ds = datasetOfFamily(c, req->familyid());
    if (!ds) return failed("tag family " + id(req->familyid()) + " not found");
    // Only the family row changes. Tags refer to their family by id, so they need no update.
    c.exec("UPDATE tag_families SET name = ?2 WHERE id = ?1", req->familyid(), req->name());
    bumpStamp(c, *ds);
    return succeeded("tag family renamed");
  });
}

grpc::Status DataControlProvider::addTag(grpc::ServerContext* ctx, const ::AddTagRequest* req,
                                         ::ControlActionResponse* resp) {
  return run("addTag", ctx, resp, {}, [&](Connection& c) {
    // The request names a family, and its dataset is needed twice below: for the tag limit and for
    // the stamp.
    const auto ds = datasetOfFamily(c, req->familyid());
    if (!ds) return failed("tag family " + id(req->familyid()) + " not found");
    // The join counts the tags of all families in the dataset. If ten families hold 500 tags
    // between them, a further tag is refused even for a family that has none.
    if (countOf(c,
                "SELECT count(*) FROM tags t JOIN tag_families f ON f.id = t.family_id "
                "WHERE f.dataset_id = ?1",
                *ds) >= kMaxTags) {
      return atMost(kMaxTags, "tags per dataset");
    }
    // Unlike the limit, the default name is compared only within the family, so two families may
    // each have a tag with the same default name.
    const auto name = uniqueDefaultName(
        "New tag", names(c, "SELECT name FROM tags WHERE family_id = ?1", req->familyid()));
    c.exec("INSERT INTO tags(family_id, name) VALUES (?1, ?2)", req->familyid(), name);
    const auto newId = c.lastInsertId();
    bumpStamp(c, *ds);
    return succeeded("tag " + id(newId) + " added");
  });
}

grpc::Status DataControlProvider::removeTag(grpc::ServerContext* ctx, const ::RemoveTagRequest* req,
                                            ::ControlActionResponse* resp) {
  return run("removeTag", ctx, resp, {}, [&](Connection& c) {
    // Looked up before the delete, because the join needs the tag row to reach the family and its
    // dataset.
    const auto ds = datasetOfTag(c, req->tagid());
    if (!ds) return failed("tag " + id(req->tagid()) + " not found");
    c.exec("DELETE FROM tags WHERE id = ?1", req->tagid());
    bumpStamp(c, *ds);
    return succeeded("tag removed");
  });
}

grpc::Status DataControlProvider::renameTag(grpc::ServerContext* ctx, const ::RenameTagRequest* req,
                                            ::ControlActionResponse* resp) {
  return run("renameTag", ctx, resp, {req->name()}, [&](Connection& c) {
    if (tooLong(req->name(), kMaxNameLength)) return nameTooLong();
    const auto ds = datasetOfTag(c, req->tagid());
    if (!ds) return failed("tag " + id(req->tagid()) + " not found");
    // Images refer to a tag by its id, so the new name applies to every image that carries the tag
    // without touching image_tags.
    c.exec("UPDATE tags SET name = ?2 WHERE id = ?1", req->tagid(), req->name());
    bumpStamp(c, *ds);
    return succeeded("tag renamed");
  });
}

// --- per-image values and tags --------------------------------------------------------------

grpc::Status DataControlProvider::updateImageField(grpc::ServerContext* ctx,
                                                   const ::UpdateImageFieldRequest* req,
                                                   ::ControlActionResponse* resp) {
  return run("updateImageField", ctx, resp, {req->value()}, [&](Connection& c) {
    // Image and field are looked up separately, so the answer can say which of the two is missing.
    // The image is reported first when both are.
    const auto imageDs = datasetOfImage(c, req->imageid());
    if (!imageDs) return failed("image " + id(req->imageid()) + " not found");
    const auto fieldDs = datasetOfField(c, req->fieldid());
    if (!fieldDs) return failed("field " + id(req->fieldid()) + " not found");
    // Two valid ids are not enough: an image of dataset 3 with a field of dataset 5 would store a
    // value under a field that the image's dataset does not have.
    if (*imageDs != *fieldDs) {
      return failed("field " + id(req->fieldid()) + " does not belong to the image's dataset");
    }
    // An empty value is no value: the field's value count only counts images that hold one.
    if (req->value().empty()) {
      // Clearing a value that was never set deletes no row and still counts as a success.
      c.exec("DELETE FROM image_field_values WHERE image_id = ?1 AND field_id = ?2", req->imageid(),
             req->fieldid());
    } else {
      // The conflict clause needs a unique key over image and field. Storing "a" and then "b" for
      // the same pair leaves one row holding "b"; excluded stands for the row that could not be
      // inserted.
      c.exec(
          "INSERT INTO image_field_values(image_id, field_id, value) VALUES (?1, ?2, ?3) "
          "ON CONFLICT(image_id, field_id) DO UPDATE SET value = excluded.value",
          req->imageid(), req->fieldid(), req->value());
    }
    bumpStamp(c, *imageDs);
    return succeeded("image field updated");
  });
}

grpc::Status DataControlProvider::addTagToImage(grpc::ServerContext* ctx,
                                                const ::AddTagToImageRequest* req,
                                                ::ControlActionResponse* resp) {
  return run("addTagToImage", ctx, resp, {}, [&](Connection& c) {
    const auto imageDs = datasetOfImage(c, req->imageid());
    if (!imageDs) return failed("image " + id(req->imageid()) + " not found");
    const auto tagDs = datasetOfTag(c, req->tagid());
    if (!tagDs) return failed("tag " + id(req->tagid()) + " not found");
    // Keeps tags within their dataset, in the same way as the field check in updateImageField.
    if (*imageDs != *tagDs) {
      return failed("tag " + id(req->tagid()) + " does not belong to the image's dataset");
    }
    // The limit concerns only a tag that is new to the image. An image with 50 tags can be given
    // one of them again with success, while a fifty-first is refused.
    if (!c.queryOne("SELECT 1 FROM image_tags WHERE image_id = ?1 AND tag_id = ?2", req->imageid(),
                    req->tagid()) &&
        countOf(c, "SELECT count(*) FROM image_tags WHERE image_id = ?1", req->imageid()) >=
            kMaxTagsPerImage) {
      return atMost(kMaxTagsPerImage, "tags per image");
    }
    // A pair that is already stored is ignored, so the call can be repeated without an error or a
    // second row.
    c.exec("INSERT OR IGNORE INTO image_tags(image_id, tag_id) VALUES (?1, ?2)", req->imageid(),
           req->tagid());
    bumpStamp(c, *imageDs);
    return succeeded("tag added to image");
  });
}

grpc::Status DataControlProvider::removeTagFromImage(grpc::ServerContext* ctx,
                                                     const ::RemoveTagFromImageRequest* req,
                                                     ::ControlActionResponse* resp) {
  return run("removeTagFromImage", ctx, resp, {}, [&](Connection& c) {
    const auto imageDs = datasetOfImage(c, req->imageid());
    if (!imageDs) return failed("image " + id(req->imageid()) + " not found");
    // The number of deleted rows decides the answer. Zero also covers a tag id that does not
    // exist, so no separate tag lookup is needed, and returning here leaves the stamp alone.
    if (c.exec("DELETE FROM image_tags WHERE image_id = ?1 AND tag_id = ?2", req->imageid(),
               req->tagid()) == 0) {
      return failed("image " + id(req->imageid()) + " does not carry tag " + id(req->tagid()));
    }
    bumpStamp(c, *imageDs);
    return succeeded("tag removed from image");
  });
}

// --- groups ---------------------------------------------------------------------------------

grpc::Status DataControlProvider::addImageGroup(grpc::ServerContext* ctx,
                                                const ::AddImageGroupRequest* req,
                                                ::ControlActionResponse* resp) {
  return run("addImageGroup", ctx, resp, {}, [&](Connection& c) {
    const auto ds = req->datasetid();
    if (!datasetExists(c, ds)) return failed("dataset " + id(ds) + " not found");
    // Limits the number of groups, not the images in them; addImageToGroup has no limit of its
    // own.
    if (countOf(c, "SELECT count(*) FROM image_groups WHERE dataset_id = ?1", ds) >= kMaxGroups) {
      return atMost(kMaxGroups, "groups per dataset");
    }
    // Again compared within the dataset, as for fields and tag families.
    const auto name = uniqueDefaultName(
        "New group", names(c, "SELECT name FROM image_groups WHERE dataset_id = ?1", ds));
    c.exec("INSERT INTO image_groups(dataset_id, name) VALUES (?1, ?2)", ds, name);
    const auto newId = c.lastInsertId();
    bumpStamp(c, ds);
    return succeeded("group " + id(newId) + " added");
  });
}

grpc::Status DataControlProvider::renameImageGroup(grpc::ServerContext* ctx,
                                                   const ::RenameImageGroupRequest* req,
                                                   ::ControlActionResponse* resp) {
  return run("renameImageGroup", ctx, resp, {req->name()}, [&](Connection& c) {
    // The same name limit as for fields and tags, on which the size estimate for group names
    // rests.
    if (tooLong(req->name(), kMaxNameLength)) return nameTooLong();
    const auto ds = datasetOfGroup(c, req->groupid());
    if (!ds) return failed("group " + id(req->groupid()) + " not found");
    c.exec("UPDATE image_groups SET name = ?2 WHERE id = ?1", req->groupid(), req->name());
    bumpStamp(c, *ds);
    return succeeded("group renamed");
  });
}

grpc::Status DataControlProvider::removeImageGroup(grpc::ServerContext* ctx,
                                                   const ::RemoveImageGroupRequest* req,
                                                   ::ControlActionResponse* resp) {
  return run("removeImageGroup", ctx, resp, {}, [&](Connection& c) {
    // Needed before the delete for the stamp, as in the other remove handlers.
    const auto ds = datasetOfGroup(c, req->groupid());
    if (!ds) return failed("group " + id(req->groupid()) + " not found");
    // The statement names the group row alone; the images are rows of their own table and stay in
    // the dataset.
    c.exec("DELETE FROM image_groups WHERE id = ?1", req->groupid());
    bumpStamp(c, *ds);
    return succeeded("group removed");
  });
}

grpc::Status DataControlProvider::addImageToGroup(grpc::ServerContext* ctx,
                                                  const ::AddImageToGroupRequest* req,
                                                  ::ControlActionResponse* resp) {
  return run("addImageToGroup", ctx, resp, {}, [&](Connection& c) {
    // The group is looked up first here, so a missing group is reported before a missing image.
    const auto groupDs = datasetOfGroup(c, req->groupid());
    if (!groupDs) return failed("group " + id(req->groupid()) + " not found");
    const auto imageDs = datasetOfImage(c, req->imageid());
    if (!imageDs) return failed("image " + id(req->imageid()) + " not found");
    // A group may hold only images of its own dataset: a group of dataset 3 refuses an image of
    // dataset 5.
    if (*groupDs != *imageDs) {
      return failed("image " + id(req->imageid()) + " does not belong to the group's dataset");
    }
    // Adding a member again changes nothing and succeeds. Memberships of the image in other groups
    // are left as they are.
    c.exec("INSERT OR IGNORE INTO image_group_members(group_id, image_id) VALUES (?1, ?2)",
           req->groupid(), req->imageid());
    bumpStamp(c, *groupDs);
    return succeeded("image added to group");
  });
}

grpc::Status DataControlProvider::removeImageFromGroup(grpc::ServerContext* ctx,
                                                       const ::RemoveImageFromGroupRequest* req,
                                                       ::ControlActionResponse* resp) {
  return run("removeImageFromGroup", ctx, resp, {}, [&](Connection& c) {
    const auto groupDs = datasetOfGroup(c, req->groupid());
    if (!groupDs) return failed("group " + id(req->groupid()) + " not found");
    // An image that does not exist and one that is not a member both delete zero rows and get the
    // same answer, so only the group is looked up beforehand.
    if (c.exec("DELETE FROM image_group_members WHERE group_id = ?1 AND image_id = ?2",
               req->groupid(), req->imageid()) == 0) {
      return failed("image " + id(req->imageid()) + " is not in group " + id(req->groupid()));
    }
    // Reached only when a membership was really removed.
    bumpStamp(c, *groupDs);
    return succeeded("image removed from group");
  });
}

}  // namespace kestrova::server::content
