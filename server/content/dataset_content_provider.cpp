/*
 * Answers read-only calls about a dataset and its images: the image list, previews and the group
 * structure. Each handler runs inside guarded and withUser, then checks that the user may reach
 * the dataset or image before it reads more. Rows come from the database in m_env, while picture
 * bytes come from the m_env.previews function, which may be unset. The image listing queries sort
 * by name and then id, so their results line up with one another.
 */
#include "server/content/access.h"
#include "server/content/info_services.h"
#include "server/core/auth_context.h"
#include "server/core/database.h"
#include "server/core/validation.h"

#include <map>

namespace kestrova::server::content {

grpc::Status DatasetContentProvider::getImages(grpc::ServerContext* ctx,
                                               const ::DatasetIdentificator* req,
                                               grpc::ServerWriter<::Image>* writer) {
  return guarded("getImages", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      // An unreachable dataset is answered as not found, so the reply does not reveal that it
      // exists.
      if (!userMayReachDataset(m_env.db, user, req->datasetid())) return notFound("dataset");
      const auto rows = m_env.db.queryAll(
          "SELECT id, name, width, height, magnification FROM images WHERE dataset_id = ?1 "
          "ORDER BY name, id",
          req->datasetid());
      for (const auto& r : rows) {
        ::Image img;
        img.set_id(static_cast<std::int32_t>(r.integer(0)));
        img.set_name(r.text(1));
        img.set_width(static_cast<std::int32_t>(r.integer(2)));
        img.set_height(static_cast<std::int32_t>(r.integer(3)));
        img.set_magn(static_cast<float>(r.real(4)));
        // Write returns false once the stream is broken, for example after the client has gone, so
        // the remaining rows are pointless.
        if (!writer->Write(img)) break;
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status DatasetContentProvider::getImagePreview(grpc::ServerContext* ctx,
                                                     const ::ImagePreviewRequest* req,
                                                     ::ImageData* resp) {
  return guarded("getImagePreview", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      if (!validPreviewSize(req->size())) return invalidArgument("unknown preview size");
      if (!userMayReachImage(m_env.db, user, req->imageid())) return notFound("image");
      // Without a preview function the call succeeds with empty data; an empty result from a
      // function that is set becomes UNAVAILABLE below.
      if (!m_env.previews) return grpc::Status::OK;
      resp->set_data(m_env.previews(req->imageid(), req->size()));
      if (resp->data().empty()) return previewUnreadable(req->imageid());
      return grpc::Status::OK;
    });
  });
}

grpc::Status DatasetContentProvider::getPreviews(grpc::ServerContext* ctx,
                                                 const ::AllImgPreviewsRequest* req,
                                                 grpc::ServerWriter<::ImagePreview>* writer) {
  return guarded("getPreviews", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      if (!validPreviewSize(req->size())) return invalidArgument("unknown preview size");
      if (!userMayReachDataset(m_env.db, user, req->datasetid())) return notFound("dataset");
      const auto rows = m_env.db.queryAll(
          "SELECT id FROM images WHERE dataset_id = ?1 ORDER BY name, id", req->datasetid());
      // Each picture goes out as soon as it is made, so the first cards fill while later
      // slides are still being read.
      for (const auto& r : rows) {
        // Checked before each picture, because a cancelled call no longer needs the work of making
        // it.
        if (ctx->IsCancelled()) break;
        ::ImagePreview msg;
        msg.set_id(static_cast<std::int32_t>(r.integer(0)));
        // Touching the submessage marks it present, so an image without a preview still goes out
        // with its id and empty data, and the stream goes on.
        msg.mutable_data();
        if (m_env.previews) msg.mutable_data()->set_data(m_env.previews(r.integer(0), req->size()));
        if (!writer->Write(msg)) break;
      }
      return grpc::Status::OK;
    });
  });
}

grpc::Status DatasetContentProvider::getDatasetStructure(grpc::ServerContext* ctx,
                                                         const ::DatasetIdentificator* req,
                                                         ::DatasetStructure* resp) {
  return guarded("getDatasetStructure", [&] {
    return withUser(*ctx, m_env.db, [&](const AuthUser& user) {
      if (!userMayReachDataset(m_env.db, user, req->datasetid())) return notFound("dataset");
      // The three queries share one snapshot, so a concurrent write cannot make the image list,
      // the groups and the memberships disagree.
      readSnapshot(m_env.db, [&](Connection& c) {
        resp->set_datasetid(req->datasetid());
        c.forEach(
            "SELECT id FROM images WHERE dataset_id = ?1 ORDER BY name, id",
            [&](const Row& r) { resp->add_imgids(static_cast<std::int32_t>(r.integer(0))); },
            req->datasetid());
        // Maps a group id to its message inside resp. The pointers stay valid as more groups are
        // added, because a repeated message field keeps its elements in place.
        std::map<std::int64_t, ::Group*> groups;
        c.forEach(
            "SELECT id, name FROM image_groups WHERE dataset_id = ?1 ORDER BY id",
            [&](const Row& r) {
              auto* g = resp->add_groups();
              g->set_id(static_cast<std::int32_t>(r.integer(0)));
              g->set_name(r.text(1));
              groups[r.integer(0)] = g;
            },
            req->datasetid());
        c.forEach(
            "SELECT m.group_id, m.image_id FROM image_group_members m "
            "JOIN image_groups g ON g.id = m.group_id WHERE g.dataset_id = ?1 ORDER BY m.id",
            [&](const Row& r) {
              // With groups 4 and 7, the rows (7, 31), (4, 12), (7, 30) give group 7 the images 31
              // and 30 and group 4 the image 12. Using find rather than operator[] avoids
              // inserting a null pointer for an unknown id.
              if (auto it = groups.find(r.integer(0)); it != groups.end()) {
                it->second->add_imgids(static_cast<std::int32_t>(r.integer(1)));
              }
            },
            req->datasetid());
      });
      return grpc::Status::OK;
    });
  });
}

}  // namespace kestrova::server::content
