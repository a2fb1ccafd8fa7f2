/*
 * Answers gRPC calls about a dataset's fields, tags and per-image field values. Each method
 * identifies the user, checks that the dataset or image can be reached, and only then reads the
 * rows into protobuf messages. Where an answer is put together from several queries, they run in
 * one read snapshot so that they agree with each other.
 */
#include "server/content/access.h"
#include "server/content/info_services.h"
#include "server/core/auth_context.h"
#include "server/core/database.h"
#include "server/core/validation.h"

#include <map>

namespace kestrova::server::content {

grpc::Status AttributeProvider::getAttributes(grpc::ServerContext* ctx,
                                              const ::DatasetIdentificator* req,
                                              ::DatasetAttributes* resp) {
  return guarded("getAttributes", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      // An unknown dataset and one the user may not reach get the same answer, so the reply does
      // not reveal which datasets exist.
      if (!userMayReachDataset(m_env.db, user, req->datasetid())) return notFound("dataset");
      const auto ds = req->datasetid();
      // One read transaction, so the tags always belong to families of the same answer.
      readSnapshot(m_env.db, [&](Connection& c) {
        c.forEach(
            "SELECT id, name FROM fields WHERE dataset_id = ?1 ORDER BY id",
            [&](const Row& r) {
              auto* f = resp->add_fields();
              f->set_id(static_cast<std::int32_t>(r.integer(0)));
              f->set_name(r.text(1));
            },
            ds);
        c.forEach(
            "SELECT id, name FROM tag_families WHERE dataset_id = ?1 ORDER BY id",
            [&](const Row& r) {
              auto* f = resp->add_tagfamilies();
              f->set_id(static_cast<std::int32_t>(r.integer(0)));
              f->set_name(r.text(1));
            },
            ds);
        c.forEach(
            "SELECT t.id, t.family_id, t.name FROM tags t "
            "JOIN tag_families f ON f.id = t.family_id WHERE f.dataset_id = ?1 "
            "ORDER BY t.family_id, t.id",
            [&](const Row& r) {
              auto* t = resp->add_tags();
              t->set_id(static_cast<std::int32_t>(r.integer(0)));
              t->set_familyid(static_cast<std::int32_t>(r.integer(1)));
              t->set_name(r.text(2));
            },
            ds);
        ::ImageTags* current = nullptr;
        c.forEach(
            "SELECT it.image_id, it.tag_id FROM image_tags it "
            "JOIN images i ON i.id = it.image_id WHERE i.dataset_id = ?1 "
            "ORDER BY it.image_id, it.tag_id",
            [&](const Row& r) {
              // Starts a new message whenever the image id changes, which works because the rows
              // are sorted by image. Rows (7,1), (7,3), (9,1) give image 7 with tags 1 and 3, then
              // image 9 with tag 1. Without that order an image could appear in several messages.
              // Images without tags get no message.
              if (!current || current->imageid() != r.integer(0)) {
                current = resp->add_imagetags();
                current->set_imageid(static_cast<std::int32_t>(r.integer(0)));
              }
              current->add_tagids(static_cast<std::int32_t>(r.integer(1)));
            },
            ds);
      });
      return grpc::Status::OK;
    });
  });
}

namespace {

// The value has to sit in the column right after the field id: column 0 for a single image, column
// 1 in the stream, where the image id comes first.
void addValue(::ImageFieldsValues& msg, const Row& r, int fieldColumn) {
  auto* v = msg.add_fields();
  v->set_fieldid(static_cast<std::int32_t>(r.integer(fieldColumn)));
  v->set_value(r.text(fieldColumn + 1));
}

}  // namespace

grpc::Status AttributeProvider::getImageFields(grpc::ServerContext* ctx,
                                               const ::ImageFieldsRequest* req,
                                               ::ImageFieldsValues* resp) {
  return guarded("getImageFields", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      // False for an unknown image too, so both cases read as not found.
      if (!userMayReachImage(m_env.db, user, req->imageid())) return notFound("image");
      resp->set_imageid(req->imageid());
      for (const auto& r :
           m_env.db.queryAll("SELECT field_id, value FROM image_field_values WHERE image_id = ?1 "
                             "ORDER BY field_id",
                             req->imageid())) {
        addValue(*resp, r, 0);
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status AttributeProvider::getImageFieldsStream(
    grpc::ServerContext* ctx, const ::DatasetIdentificator* req,
    grpc::ServerWriter<::ImageFieldsValues>* writer) {
  return guarded("getImageFieldsStream", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      if (!userMayReachDataset(m_env.db, user, req->datasetid())) return notFound("dataset");
      // One message per image, also for images without values, so the datasets table lists
      // every image.
      std::vector<::ImageFieldsValues> messages;
      // Maps an image id to its place in messages. The images come sorted by name and the values
      // by image id, so the two lists cannot simply be walked side by side.
      std::map<std::int64_t, std::size_t> indexOf;
      readSnapshot(m_env.db, [&](Connection& c) {
        c.forEach(
            "SELECT id FROM images WHERE dataset_id = ?1 ORDER BY name, id",
            [&](const Row& r) {
              // Taken before the append, so the size is the index the new message will get. An
              // index stays valid when the vector grows and moves its elements; a pointer would
              // not.
              indexOf[r.integer(0)] = messages.size();
              messages.emplace_back().set_imageid(static_cast<std::int32_t>(r.integer(0)));
            },
            req->datasetid());
        c.forEach(
            "SELECT v.image_id, v.field_id, v.value FROM image_field_values v "
            "JOIN images i ON i.id = v.image_id WHERE i.dataset_id = ?1 "
            "ORDER BY v.image_id, v.field_id",
            [&](const Row& r) {
              if (auto it = indexOf.find(r.integer(0)); it != indexOf.end()) {
                addValue(messages[it->second], r, 1);
              }
            },
            req->datasetid());
      });
      // Sent after the snapshot has ended, so a slow client does not keep the read transaction
      // open. The price is that the whole answer is held in memory first.
      for (const auto& m : messages) {
        // Write returns false once the stream is broken, and further messages could not arrive
        // either.
        if (!writer->Write(m)) break;
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status AttributeProvider::getFieldValueCount(grpc::ServerContext* ctx,
                                                   const ::FieldValueCountRequest* req,
                                                   ::FieldValueCountResponse* resp) {
  return guarded("getFieldValueCount", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      // The request names only a field, so its dataset is looked up first to check access against.
      const auto field =
          m_env.db.queryOne("SELECT dataset_id FROM fields WHERE id = ?1", req->fieldid());
      if (!field || !userMayReachDataset(m_env.db, user, field->integer(0))) {
        return notFound("field");
      }
      const auto count = m_env.db.queryOne(
          "SELECT COUNT(*) FROM image_field_values WHERE field_id = ?1", req->fieldid());
      // COUNT(*) returns a row even when nothing matches; the zero only covers a missing row.
      resp->set_count(static_cast<std::int32_t>(count ? count->integer(0) : 0));
      return grpc::Status::OK;
    });
  });
}

}  // namespace kestrova::server::content
